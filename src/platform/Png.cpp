// The PNG picture: read and written through the toolkit, held as a 32-bit bitmap, transparent pixels
// over white.
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "platform/BitmapImpl.h"
#include "platform/QtSupport.h"

TPngImage::TPngImage() : FBitmap(std::make_unique<TBitmap>()) {}
TPngImage::~TPngImage() = default;

void TPngImage::LoadFromStream(TStream& stream) {
  // The whole stream is read into memory before it is decoded.
  const std::string data = stream.ReadAll();
  qtsupport::EnsureGuiApplication();
  QImage image;
  // The length is passed to the toolkit as an int, so larger data is rejected before it is cast.
  if (data.size() > 0x7FFFFFFF ||
      !image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()), "PNG"))
    throw EInvalidGraphic("PNG image is not valid");
  if (image.width() > 32767 || image.height() > 32767) throw EInvalidGraphic("PNG image is too large");
  // The new bitmap is built completely before FBitmap is replaced, so a load that throws leaves
  // the old picture in place.
  auto bitmap = std::make_unique<TBitmap>(image.width(), image.height(), pf32bit);
  // Transparent pixels show over white, as a bitmap has no transparency of its own.
  QImage& target = bitmap->impl().Image;
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    painter.drawImage(0, 0, image);
  }
  FBitmap = std::move(bitmap);
  Changed();
}

void TPngImage::SaveToStream(TStream& stream) {
  // An empty picture writes no bytes at all and raises no error.
  if (FBitmap->Empty()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!FBitmap->impl().Image.save(&buffer, "PNG")) throw EInvalidGraphic("PNG image cannot be written");
  stream.WriteBuffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TPngImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (!FBitmap->Empty()) canvas.DrawBitmap(rect, *FBitmap);
}

int TPngImage::GetWidth() const {
  return FBitmap->Width();
}
int TPngImage::GetHeight() const {
  return FBitmap->Height();
}
bool TPngImage::GetEmpty() const {
  return FBitmap->Empty();
}

// Assigning to itself returns at once; pixels are taken from a bitmap or another PNG, and any
// other graphic goes to the base class.
void TPngImage::Assign(const TGraphic& source) {
  if (&source == this) return;
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
    FBitmap->Assign(*bitmap);
    Changed();
    return;
  }
  if (const auto* png = dynamic_cast<const TPngImage*>(&source)) {
    FBitmap->Assign(*png->FBitmap);
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

bool TPngImage::AssignTo(TGraphic& dest) const {
  // Only a bitmap can take the picture; false lets the caller try another way.
  if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
    bitmap->Assign(*FBitmap);
    return true;
  }
  return false;
}
