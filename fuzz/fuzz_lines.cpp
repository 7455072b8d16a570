// Any bytes as a line type pattern, a scale and a chain of points: the dash generators must end,
// stay within a bounded output and never read outside their lists. The same bytes also go through
// the line scanner and the text replacement.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "database/Extrusion.h"
#include "database/VDLines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const char* Text = reinterpret_cast<const char*>(Data);
  const char* Pos = Text;
  std::string Line;
  while (Pos < Text + Size) ReadLine(Line, Pos, Text + Size);
  if (Size >= 2) {
    const std::size_t N = Size < 4096 ? Size : 4096;
    std::string S(Text, N);
    ReplaceAll(S, std::string(Text, N / 8 + 1), std::string(Text + N / 2, N / 16));
  }

  FuzzBytes In(Data, Size);
  TvdLines L;
  const int Ticks = In.Take<std::uint8_t>() % 9;
  for (int I = 0; I < Ticks; ++I) L.AddTick(In.Take<float>());
  L.FScale = In.Take<double>();
  const bool Closed = In.Take<std::uint8_t>() & 1;
  std::vector<TPoint3F> Points;
  while (!In.Done() && Points.size() < 64) Points.push_back(In.Take<TPoint3F>());
  L.Normalize();
  if (L.IsSolid() || Points.size() < 2) return 0;

  std::vector<TPoint3F> Out;
  L.Line(Points[0], Points[1], Out);
  Out.clear();
  std::vector<TPoint3F> Chain = Points;
  L.Poly(Chain, Out, Closed);
  Out.clear();
  Chain = Points;
  L.Curve(Chain, Out, Closed);

  return 0;
}
