// Any bytes as a multiline text (its formatting codes), as a hatch's boundary records and pattern
// offset, and as a spline's control points and knots: every one must end, with bounded output and
// without reading outside its lists.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "database/DXFConv.h"
#include "entities/Hatch.h"
#include "entities/MText.h"
#include "entities/Register.h"
#include "entities/Spline.h"
#include "entities/vdHatch.h"
#include "platform/TextMetrics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // The static initializer runs on the first input only, so registration and the text metrics are
  // set up once per process.
  static const bool Ready = [] {
    RegisterEntityClasses();
    SetTextMetrics(std::make_shared<TFixedTextMetrics>(7, 12));
    return true;
  }();
  (void)Ready;
  TvdConverterPtr C(TvdDXFConverter::NewConverter());

  {
    TvdDXFMText M;
    // At most 8192 bytes go into the text, bounding the work one input can cause.
    M.FText.assign(reinterpret_cast<const char*>(Data), Size < 8192 ? Size : 8192);
    M.FHeight = 2.5f;
    // The first byte picks an attachment from 0 to 9; an empty input gives 0.
    M.FAttachment = Size ? Data[0] % 10 : 0;
    M.Loaded(*C);
  }

  // A second reader over the same bytes: the hatch reads the data from its start, not from where
  // the text left off.
  FuzzBytes In(Data, Size);
  TvdDXFHatch H;
  H.FPatternOffset = In.Take<TPoint3F>();
  H.FSolid = In.Take<std::uint8_t>() & 1;
  // At most four boundary paths of up to eleven edge records each; once the input runs out every
  // field reads as zero.
  while (!In.Done() && H.FPaths.size() < 4) {
    TvdHatchPath& Path = H.FPaths.emplace_back();
    const int Records = In.Take<std::uint8_t>() % 12;
    for (int I = 0; I < Records && !In.Done(); ++I) {
      TvdHatchEdge E;
      E.Type = In.Take<std::uint8_t>() % 5;
      E.X = In.Take<float>();
      E.Y = In.Take<float>();
      E.Bulge = In.Take<float>();
      E.Radius = In.Take<float>();
      E.StartAngle = In.Take<float>();
      E.EndAngle = In.Take<float>();
      E.CounterClockwise = In.Take<std::uint8_t>() & 1;
      Path.push_back(E);
    }
  }
  H.Loaded(*C);

  FuzzBytes S(Data, Size);
  TvdDXFSpline Spline;
  // Up to 15 control points; each is also added as a vertex entity, so FControlPoints and
  // FEntities hold the same points.
  const int Points = S.Take<std::uint8_t>() % 16;
  for (int I = 0; I < Points; ++I) {
    const TPoint3F P = S.Take<TPoint3F>();
    Spline.FControlPoints.push_back(P);
    auto V = std::make_unique<TvdDXFVertex>();
    V->FPoint = P;
    Spline.FEntities.push_back(std::move(V));
  }
  while (!S.Done() && Spline.FKnots.size() < 24) Spline.FKnots.push_back(S.Take<float>());
  std::vector<TPoint3F> Out;
  // EvaluateSpline gets a copy of the knots, so Spline.FKnots stays as read.
  std::vector<float> Knots = Spline.FKnots;
  EvaluateSpline(Spline.FControlPoints, Knots, 0.1, Out, 20000);
  return 0;
}
