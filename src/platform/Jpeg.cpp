// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <QImage>
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/BitmapImpl.h"

// libjpeg reports errors through a callback that must not return; it jumps back to the entry of
// the coding function. Those functions keep only plain data in their frames, so nothing with a
// destructor is skipped by the jump.
namespace {

// Largest width or height accepted from a decoded header; it also keeps width * components within
// int range when the row buffer is sized.
constexpr int kMaxSide = 32767;
// As for bitmaps: a header alone cannot ask for more than 8192 x 8192 pixels.
constexpr long long kMaxPixels = 1LL << 26;

// Pub must stay the first member: libjpeg holds only a pointer to it, and ErrorExit casts that
// pointer back to the whole ErrorManager.
struct ErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  int Code;
};

// Runs in place of libjpeg's default error exit. It records the message code and formats the text
// into Message while cinfo is still usable, then jumps back to the setjmp in Decode or Encode,
// which destroys the codec and returns the code.
void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->Code = err->Pub.msg_code;
  (*err->Pub.format_message)(cinfo, err->Message);
  std::longjmp(err->Jump, 1);
}

// Installed as output_message so that warnings and trace messages are dropped rather than printed.
void SilentMessage(j_common_ptr /*cinfo*/) {}

// Where decoded rows go: Allocate is called once the size is known and returns 3 bytes per pixel of
// RGB rows, or null to refuse.
struct DecodeSink {
  unsigned char* (*Allocate)(void* context, int width, int height);
  void* Context;
};

// Returns 0, or the libjpeg message code with the text in message.
int Decode(const unsigned char* data, unsigned long size, DecodeSink* sink, char* message) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  // The struct is zeroed before anything else, so the jpeg_destroy_decompress in the error branch
  // sees a defined state even if the failure comes early.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = ErrorExit;
  err.Pub.output_message = SilentMessage;
  err.Code = 0;
  err.Message[0] = 0;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::memcpy(message, err.Message, JMSG_LENGTH_MAX);
    return err.Code ? err.Code : -1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  // YCCK is asked for as CMYK so that the library does the YCC conversion and the loop below only
  // has to turn four ink values into RGB.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  unsigned char* rgb = nullptr;
  // The size test comes before Allocate, so a hostile header never leads to a huge allocation. For
  // example, 10000 x 10000 passes the side limit but is 1e8 pixels, more than 2^26, so it is
  // refused with -2.
  if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
      static_cast<long long>(width) * height <= kMaxPixels)
    rgb = sink->Allocate(sink->Context, width, height);
  if (!rgb) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "Image too large (%d x %d)", width, height);
    return -2;
  }
  const int components = cinfo.output_components;
  // A one-row buffer from the image pool; jpeg_destroy_decompress frees it, so neither exit path
  // needs to release it.
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              static_cast<JDIMENSION>(width * components), 1);
  // Adobe-marked CMYK files store inverted inks. Without the marker the values are flipped first,
  // so that both kinds reach the product as 255 minus ink. For example, with c = 200, k = 255 in
  // an Adobe file, red = 200 * 255 / 255 = 200.
  const bool adobeInverted = cmyk && cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, row, 1);
    // Rows are packed with no padding: row y starts y * width * 3 bytes in, which matches the
    // buffer AllocateRgb sized.
    unsigned char* out = rgb + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = row[0] + static_cast<std::size_t>(x) * components;
      if (components == 4) {
        int c = p[0], m = p[1], ye = p[2], k = p[3];
        if (!adobeInverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
        out[3 * x] = static_cast<unsigned char>(c * k / 255);
        out[3 * x + 1] = static_cast<unsigned char>(m * k / 255);
        out[3 * x + 2] = static_cast<unsigned char>(ye * k / 255);
      } else if (components == 3) {
        out[3 * x] = p[0], out[3 * x + 1] = p[1], out[3 * x + 2] = p[2];
      } else {
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = p[0];
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// RGB rows (3 bytes per pixel) in, a malloc'ed JPEG out (free with std::free).
int Encode(const unsigned char* rgb, int width, int height, int quality, int grayscale, int progressive,
           unsigned char** out, unsigned long* outSize, char* message) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = ErrorExit;
  err.Pub.output_message = SilentMessage;
  err.Code = 0;
  err.Message[0] = 0;
  *out = nullptr;
  *outSize = 0;
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(*out);
    *out = nullptr;
    std::memcpy(message, err.Message, JMSG_LENGTH_MAX);
    return err.Code ? err.Code : -1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it must come after the input fields are set; the
  // colour space, quality and progression calls after it override its choices.
  jpeg_set_defaults(&cinfo);
  // Only the stored colour space becomes grey; the input rows stay 3-byte RGB and the library
  // converts them.
  if (grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines takes non-const row pointers, hence the cast; the row for scanline n
    // starts n * width * 3 bytes into rgb.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

struct RgbBuffer {
  std::vector<unsigned char> Bytes;
  int Width = 0;
  int Height = 0;
};

// The Allocate callback for DecodeSink. A failed resize returns null, which Decode reports as -2
// rather than letting an exception cross libjpeg's frames. Width and height are set only once the
// bytes exist.
unsigned char* AllocateRgb(void* context, int width, int height) {
  auto* buffer = static_cast<RgbBuffer*>(context);
  try {
    buffer->Bytes.resize(static_cast<std::size_t>(width) * height * 3);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  buffer->Width = width;
  buffer->Height = height;
  return buffer->Bytes.data();
}

// The text after the code is added only when libjpeg produced a non-empty message.
std::string JpegError(int code, const char* message) {
  return "JPEG error #" + std::to_string(code) + (message && *message ? std::string(": ") + message : "");
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::LoadFromStream(TStream& stream) {
  // The whole stream is read first, because decoding runs from a memory source.
  std::string data = stream.ReadAll();
  RgbBuffer buffer;
  DecodeSink sink{AllocateRgb, &buffer};
  char message[JMSG_LENGTH_MAX] = {};
  // Decoding goes into a local buffer and bitmap; the object's fields change only after both
  // succeed, so a throw leaves the previous image intact.
  const int rc = Decode(reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<unsigned long>(data.size()), &sink, message);
  if (rc != 0) throw EInvalidGraphic(JpegError(rc, message));
  auto bitmap = std::make_unique<TBitmap>(buffer.Width, buffer.Height, pf24bit);
  QImage& image = bitmap->impl().Image;
  for (int y = 0; y < buffer.Height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const unsigned char* src = buffer.Bytes.data() + static_cast<std::size_t>(y) * buffer.Width * 3;
    for (int x = 0; x < buffer.Width; ++x) line[x] = qRgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
  }
  // The original file bytes are kept and FNeedCompress is cleared, so saving an unedited image
  // writes exactly what was loaded, without re-encoding.
  FData = std::move(data);
  FBitmap = std::move(bitmap);
  FNeedCompress = false;
  Changed();
}

void TJPEGImage::Compress() {
  // Encoding happens only when pixels changed since the last encode (after Assign from a bitmap);
  // otherwise FData already holds the JPEG.
  if (!FNeedCompress || !FBitmap || FBitmap->Empty()) return;
  const QImage rgb = FBitmap->impl().Image.convertToFormat(QImage::Format_RGB888);
  const int width = rgb.width(), height = rgb.height();
  // QImage scanlines may be padded, so each row is copied into a packed buffer of width * 3 bytes,
  // as Encode expects.
  std::vector<unsigned char> rows(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    std::memcpy(rows.data() + static_cast<std::size_t>(y) * width * 3, rgb.constScanLine(y),
                static_cast<std::size_t>(width) * 3);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const int quality = std::clamp(CompressionQuality, 1, 100);
  const int rc =
      Encode(rows.data(), width, height, quality, Grayscale, ProgressiveEncoding, &out, &outSize, message);
  if (rc != 0) throw EInvalidGraphic(JpegError(rc, message));
  // The libjpeg memory destination allocates with malloc, so the copy is taken before std::free.
  FData.assign(reinterpret_cast<const char*>(out), outSize);
  std::free(out);
  FNeedCompress = false;
}

// Encodes lazily on first access after a change, so the returned bytes always match the bitmap.
const std::string& TJPEGImage::Data() {
  Compress();
  return FData;
}

const TBitmap& TJPEGImage::Bitmap() const {
  // An empty bitmap is made on demand, so callers always get a reference; this needs FBitmap to be
  // mutable.
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return *FBitmap;
}

void TJPEGImage::SaveToStream(TStream& stream) {
  Compress();
  if (!FData.empty()) stream.WriteBuffer(FData.data(), FData.size());
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (FBitmap && !FBitmap->Empty()) canvas.DrawBitmap(rect, *FBitmap);
}

int TJPEGImage::GetWidth() const {
  return FBitmap ? FBitmap->Width() : 0;
}
int TJPEGImage::GetHeight() const {
  return FBitmap ? FBitmap->Height() : 0;
}
bool TJPEGImage::GetEmpty() const {
  return !FBitmap || FBitmap->Empty();
}

void TJPEGImage::Assign(const TGraphic& source) {
  if (&source == this) return;
  // Bitmap pixels have no JPEG bytes yet: FData is cleared and FNeedCompress set, so the next Data
  // or SaveToStream encodes them with this object's settings.
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*bitmap);
    FBitmap = std::move(copy);
    FData.clear();
    FNeedCompress = true;
    Changed();
    return;
  }
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&source)) {
    auto copy = std::make_unique<TBitmap>();
    if (jpeg->FBitmap) copy->Assign(*jpeg->FBitmap);
    FBitmap = std::move(copy);
    FData = jpeg->FData;
    FNeedCompress = jpeg->FNeedCompress;
    CompressionQuality = jpeg->CompressionQuality;
    Grayscale = jpeg->Grayscale;
    ProgressiveEncoding = jpeg->ProgressiveEncoding;
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

bool TJPEGImage::AssignTo(TGraphic& dest) const {
  // A bitmap destination is accepted even when this image has no bitmap; it is then left unchanged
  // and true is still returned.
  if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
    if (FBitmap) bitmap->Assign(*FBitmap);
    return true;
  }
  return false;
}
