// norvel-entity-digest FILE...: one line per drawing with a digest of what loading it produced
// (every entity's class, box, vertices, drawn points and widths), so that a change to how entities
// are stored or prepared can be shown to leave every result as it was. -v prints every entity.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "database/DXFConv.h"
#include "entities/Hatch.h"
#include "entities/Lines.h"
#include "entities/Polylines.h"
#include "platform/Graphic.h"
#include "platform/Stream.h"
#include "render/DXFImage.h"

namespace {

// Folds bytes into a 64-bit FNV-1a hash, so the same bytes in the same order always give the same
// H and any changed byte changes it.
struct TDigest {
  std::uint64_t H = 1469598103934665603ull;
  void Bytes(const void* P, std::size_t N) {
    const auto* B = static_cast<const unsigned char*>(P);
    for (std::size_t I = 0; I < N; ++I) H = (H ^ B[I]) * 1099511628211ull;
  }
  // Hashes V's bytes as they are stored, so floating-point values must match bit for bit to give
  // the same digest.
  template <class T>
  void Value(const T& V) {
    Bytes(&V, sizeof V);
  }
  // The count goes in before the points, so that lists split differently across calls cannot hash
  // alike.
  void Points(const std::vector<TPoint3F>& P) {
    Value(P.size());
    for (const TPoint3F& Q : P) Value(Q);
  }
};

bool Verbose = false;

// Hashes one entity into a digest of its own, folds that into D, then visits its children depth
// first; Count totals every entity reached, and a null entity adds nothing.
void Visit(TvdDXFEntity* E, TDigest& D, int Depth, std::size_t& Count) {
  if (!E) return;
  ++Count;
  TDigest Own;
  Own.Bytes(E->ClassType().Name, std::strlen(E->ClassType().Name));
  TBox3F Box = EmptyBox3F;
  // Both the flag GetBox returns and the box itself are hashed, so a change in either shows.
  const bool Hidden = E->GetBox(Box);
  Own.Value(Hidden);
  Own.Value(Box);
  if (auto* L = EntityAs<TvdDXFLine>(E)) {
    Own.Points(L->FPoints);
    Own.Value(L->FLineWeight);
  }
  if (auto* H = EntityAs<TvdDXFHatch>(E)) {
    for (const TvdHatchPath& Path : H->FPaths) {
      Own.Value(Path.size());
      for (const TvdHatchEdge& R : Path) {
        Own.Value(R.X);
        Own.Value(R.Y);
      }
    }
    Own.Value(H->FSolid);
    Own.Points(H->PatternLines());
  }
  // A polyline's vertices are hashed above as its own data, so Children is set to zero to keep
  // them from being visited again as separate entities.
  int Children = E->Count();
  if (auto* P = EntityAs<TvdDXFPolyline>(E)) {
    Own.Points(P->DrawnPoints());
    Own.Value(P->FPenLine->FLineWeight);
    Own.Value(P->FMeshM);
    Own.Value(P->FMeshN);
    Own.Value(P->FClosed);
    if (P->FWidthQuads)
      for (float F : *P->FWidthQuads) Own.Value(F);
    Own.Value(Children);
    for (int I = 0; I < Children; ++I) {
      const TvdDXFVertex* V = P->Vertex(I);
      Own.Value(V->FPoint);
      Own.Value(V->FBulge);
      Own.Value(V->FStartWidth);
      Own.Value(V->FEndWidth);
      Own.Value(V->FFlags);
    }
    Children = 0;
  }
  // With -v each entity's own digest is printed, indented two spaces per level, so two runs can be
  // compared entity by entity.
  if (Verbose)
    std::printf("%*s%s %016llx\n", Depth * 2, "", E->ClassType().Name,
                static_cast<unsigned long long>(Own.H));
  D.Value(Own.H);
  for (int I = 0; I < Children; ++I) Visit(E->GetEntity(I), D, Depth + 1, Count);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterDrawingFormats();
  int Status = 0;
  for (int A = 1; A < argc; ++A) {
    const std::string Path = argv[A];
    if (Path == "-v") {
      Verbose = true;
      continue;
    }
    // Takes the text after the last dot and lowercases it; any extension other than dwg or dxf
    // loads with the hgl format.
    std::string Ext = Path.substr(Path.find_last_of('.') + 1);
    for (char& C : Ext) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    if (Ext != "dwg" && Ext != "dxf") Ext = "hgl";
    try {
      const TFileFormat* F = TPicture::FindFileFormat(Ext);
      std::unique_ptr<TGraphic> G = F->Factory();
      TMemoryStream Bytes;
      Bytes.LoadFromFile(Path);
      Bytes.SetPosition(0);
      G->LoadFromStream(Bytes);
      auto* Image = dynamic_cast<TvdDXFImage*>(G.get());
      TDigest D;
      std::size_t Count = 0;
      // The digest covers the entity tree from the converter's main entity and then the image's
      // four extents, so a change to either alters the printed line.
      Visit(Image->FConverter->FMain.get(), D, 0, Count);
      D.Value(Image->FLeft);
      D.Value(Image->FBottom);
      D.Value(Image->FRight);
      D.Value(Image->FTop);
      std::printf("%016llx %8zu %s\n", static_cast<unsigned long long>(D.H), Count, Path.c_str());
    } catch (const std::exception& E) {
      // A failing file prints an error line and sets a non-zero exit status, but the remaining
      // files are still processed.
      std::printf("error %s: %s\n", Path.c_str(), E.what());
      Status = 1;
    }
  }
  return Status;
}
