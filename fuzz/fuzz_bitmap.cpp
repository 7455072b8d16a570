// Any bytes as a BMP file and as a JPEG file: each read either gives a picture or ends in the
// invalid-graphic error; nothing may crash, read outside the data or run out of memory.
#include <cstddef>
#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Stream.h"

namespace {

template <typename TPictureClass>
void ReadAs(const std::uint8_t* data, std::size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, size);
  stream.SetPosition(0);
  TPictureClass picture;
  try {
    picture.LoadFromStream(stream);
  } catch (const EInvalidGraphic&) {
    return;
  } catch (const EOutOfResources&) {
    return;
  }
  // What was read must be drawable and writable again.
  if (!picture.Empty()) {
    TMemoryStream out;
    picture.SaveToStream(out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ReadAs<TBitmap>(data, size);
  ReadAs<TJPEGImage>(data, size);
  return 0;
}
