#pragma once
// What the drawing graphic's tests share: a graphic loaded from DXF text and the canvas records of
// one kind.
#include <memory>
#include <string>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "platform/Stream.h"
#include "render/DXFImage.h"

namespace rendertesting {

// A graphic of class G (the DXF graphic unless given) that has read Text.
template <class G = TvdDXFImage>
std::unique_ptr<TvdDXFImage> LoadText(const std::string& Text) {
  RegisterDrawingFormats();
  auto Image = std::make_unique<G>();
  TMemoryStream S;
  S.WriteBuffer(Text.data(), Text.size());
  S.SetPosition(0);
  Image->LoadFromStream(S);
  return Image;
}

// The records of one kind, in order.
inline std::vector<TCanvasRecord> Of(const std::vector<TCanvasRecord>& R, TCanvasCall Kind) {
  std::vector<TCanvasRecord> Out;
  for (const auto& X : R)
    if (X.Kind == Kind) Out.push_back(X);
  return Out;
}

}  // namespace rendertesting
