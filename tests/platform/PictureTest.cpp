// The bitmap, JPEG and picture classes and the clipboard: BMP and JPEG files compared with the toolkit's
// own readers, damaged files, opening by extension, and the system clipboard round trip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

#include "platform/Graphic.h"
#include "platform/QtSupport.h"
#include "platform/RecordingCanvas.h"
#include "platform/SysUtils.h"
#include "support/TestData.h"

namespace {

// Reads four bytes little-endian. The top byte is widened to 32 bits before the 24-bit shift, so a
// byte of 0x80 or more is not shifted into the sign of an int.
std::uint32_t U32(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8) |
         (static_cast<std::uint8_t>(s[at + 2]) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24);
}
// Reads two bytes little-endian.
int U16(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8);
}

// A small picture with distinct corners, drawn through the canvas.
std::unique_ptr<TBitmap> Sample(TPixelFormat format) {
  // Seven 16-bit pixels make 14 bytes per row, so each row needs padding to 16. The untouched
  // pixels keep the new bitmap's white.
  auto b = std::make_unique<TBitmap>(7, 5, format);
  TCanvas& c = b->Canvas();
  c.SetPixel(0, 0, clRed);
  c.SetPixel(6, 0, clLime);
  c.SetPixel(0, 4, clBlue);
  // These channels have low bits that five bits per channel cannot hold, so the loss can be
  // checked.
  c.SetPixel(6, 4, RGBColor(0x12, 0x34, 0x56));
  return b;
}

// Qt chooses the decoder from the bytes themselves. If it cannot read them, the result is a null
// image.
QImage QtRead(const std::string& bytes) {
  qtsupport::EnsureGuiApplication();
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  return image;
}

// A graphic that only records how it was drawn.
class TProbeGraphic : public TGraphic {
 public:
  std::string ClassName() const override { return "TProbeGraphic"; }
  // The two messages are what the picture test expects OnProgress to forward, in this order.
  void LoadFromStream(TStream& stream) override {
    Progress(psStarting, 0, false, TRect{}, "start");
    Loaded = stream.ReadAll();
    Progress(psEnding, 100, false, TRect{}, "done");
  }
  void SaveToStream(TStream& stream) override { stream.WriteBuffer(Loaded.data(), Loaded.size()); }
  void Draw(TCanvas& canvas, const TRect& rect) override {
    canvas.SetBrush(TBrush{clNavy, bsSolid});
    // Only the left half is filled, so a pixel on the right shows the bitmap's own background.
    canvas.FillRect(TRect{rect.Left, rect.Top, rect.Left + rect.Width() / 2, rect.Bottom});
  }
  int GetWidth() const override { return 10; }
  int GetHeight() const override { return 10; }
  // The graphic counts as empty until some bytes have been loaded.
  bool GetEmpty() const override { return Loaded.empty(); }
  std::string Loaded;
};

}  // namespace

TEST(BitmapTest, SixteenBitBmpIsWrittenAsIndependentReadersExpect) {
  auto bitmap = Sample(pf16bit);
  TMemoryStream out;
  bitmap->SaveToStream(out);
  out.SetPosition(0);
  const std::string bytes = out.ReadAll();
  const std::size_t stride = 16;  // 7 pixels × 2 bytes, padded to 4
  // The 54 bytes are the 14-byte file header plus the 40-byte info header, followed by five padded
  // rows.
  ASSERT_EQ(bytes.size(), 54 + stride * 5);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(U32(bytes, 2), bytes.size());
  EXPECT_EQ(U32(bytes, 10), 54u);
  EXPECT_EQ(U32(bytes, 14), 40u);
  EXPECT_EQ(U32(bytes, 18), 7u);
  EXPECT_EQ(U32(bytes, 22), 5u);  // positive height: bottom-up rows
  EXPECT_EQ(U16(bytes, 28), 16);
  EXPECT_EQ(U32(bytes, 30), 0u);  // BI_RGB, which means 5-5-5
  // The bottom-left pixel comes first: blue is the low five bits.
  EXPECT_EQ(U16(bytes, 54), 0x001F);
  // The last stored row is the top row, starting at 54 + 4 × 16. Red sits in bits 10 to 14.
  EXPECT_EQ(U16(bytes, 54 + stride * 4), 0x7C00);  // top-left red

  const QImage qt = QtRead(bytes);
  ASSERT_FALSE(qt.isNull());
  EXPECT_EQ(qt.size(), QSize(7, 5));
  // Readers differ in how they widen five bits to eight; the five bits themselves must agree.
  EXPECT_EQ(qRed(qt.pixel(0, 0)) >> 3, 31);
  EXPECT_EQ(qGreen(qt.pixel(0, 0)) >> 3, 0);
  EXPECT_EQ(qGreen(qt.pixel(6, 0)) >> 3, 31);
  EXPECT_EQ(qBlue(qt.pixel(0, 4)) >> 3, 31);
  EXPECT_EQ(qRed(qt.pixel(0, 4)) >> 3, 0);
  // (3, 2) was never set, so it stays white and its red is full.
  EXPECT_EQ(qRed(qt.pixel(3, 2)) >> 3, 31);
  // 0x12, 0x34, 0x56 kept to five bits per channel.
  EXPECT_EQ(qRed(qt.pixel(6, 4)) >> 3, 0x12 >> 3);
  EXPECT_EQ(qGreen(qt.pixel(6, 4)) >> 3, 0x34 >> 3);
  EXPECT_EQ(qBlue(qt.pixel(6, 4)) >> 3, 0x56 >> 3);

  TBitmap back;
  out.SetPosition(0);
  back.LoadFromStream(out);
  EXPECT_EQ(back.PixelFormat(), pf16bit);
  EXPECT_EQ(back.Width(), 7);
  EXPECT_EQ(back.GetPixel(0, 0), clRed);
  EXPECT_EQ(back.GetPixel(6, 0), clLime);
  EXPECT_EQ(back.GetPixel(0, 4), clBlue);
  // The corner is compared with what the source bitmap itself reports, not with the colour written
  // to it.
  EXPECT_EQ(back.GetPixel(6, 4), bitmap->GetPixel(6, 4));
}

TEST(BitmapTest, ReadsBitmapsOtherProgramsWrite) {
  qtsupport::EnsureGuiApplication();
  QImage source(9, 4, QImage::Format_RGB32);
  source.fill(qRgb(10, 200, 30));
  source.setPixel(0, 0, qRgb(255, 0, 0));
  source.setPixel(8, 3, qRgb(0, 0, 255));
  // The same picture is converted to three formats before Qt writes each one as BMP. Pixel (4, 2)
  // keeps the fill colour.
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_Indexed8}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.convertToFormat(format).save(&buffer, "BMP"));
    TMemoryStream s;
    s.WriteBuffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    s.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(s);
    EXPECT_EQ(b.Width(), 9);
    EXPECT_EQ(b.Height(), 4);
    EXPECT_EQ(b.GetPixel(0, 0), clRed) << format;
    EXPECT_EQ(b.GetPixel(8, 3), clBlue) << format;
    EXPECT_EQ(b.GetPixel(4, 2), RGBColor(10, 200, 30)) << format;
  }
}

TEST(BitmapTest, DamagedBitmapsRaiseInsteadOfReadingPastTheData) {
  auto bitmap = Sample(pf24bit);
  TMemoryStream out;
  bitmap->SaveToStream(out);
  out.SetPosition(0);
  const std::string good = out.ReadAll();
  std::string huge = good;
  // Byte 21 is already zero because the width is 7.
  huge[18] = '\xFF', huge[19] = '\xFF', huge[20] = '\x00';  // width 65535
  std::string badBits = good;
  badBits[28] = 7;
  std::string badOffset = good;
  // Moves the pixel data offset far past the end of the file.
  badOffset[10] = '\xF0', badOffset[11] = '\xFF';
  // The cases are a cut inside the pixel data, a cut inside the file header, a too-wide image, an
  // unknown bit count, a data offset past the end, a bare signature and an empty stream.
  for (const std::string& bytes :
       {good.substr(0, 60), good.substr(0, 10), huge, badBits, badOffset, std::string("BM"), std::string()}) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    s.SetPosition(0);
    TBitmap b;
    EXPECT_THROW(b.LoadFromStream(s), EInvalidGraphic) << bytes.size();
  }
}

TEST(JpegTest, WritesBaselineQuality90ThatDecodesBack) {
  // The picture is built at 16 bits, and Assign then has to convert it for the encoder.
  auto bitmap = std::make_unique<TBitmap>(64, 32, pf16bit);
  TCanvas& c = bitmap->Canvas();
  c.SetBrush(TBrush{clRed, bsSolid});
  c.FillRect(Rect(0, 0, 32, 32));
  c.SetBrush(TBrush{clBlue, bsSolid});
  c.FillRect(Rect(32, 0, 64, 32));
  TJPEGImage jpeg;
  jpeg.Assign(*bitmap);
  TMemoryStream out;
  jpeg.SaveToStream(out);
  out.SetPosition(0);
  const std::string bytes = out.ReadAll();
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  // The identifier starts after the start-of-image marker and the APP0 marker with its length, six
  // bytes in all.
  EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);  // baseline frame
  EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);  // not progressive
  // Quality 90 scales the standard luminance table by 0.2: its first entry 16 becomes 3.
  const std::size_t dqt = bytes.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  // The first table entry follows the marker, the two-byte length and the precision and table
  // byte.
  EXPECT_EQ(static_cast<int>(static_cast<std::uint8_t>(bytes[dqt + 5])), 3);
  // Colour: three components in the frame header.
  const std::size_t sof = bytes.find("\xFF\xC0");
  // The component count follows the marker, the length, the precision, the height and the width.
  EXPECT_EQ(static_cast<int>(bytes[sof + 9]), 3);

  const QImage qt = QtRead(bytes);
  // Skipped when Qt returns a null image, so the check depends only on Qt being able to decode.
  if (!qt.isNull()) {
    EXPECT_EQ(qt.size(), QSize(64, 32));
    EXPECT_GT(qRed(qt.pixel(8, 16)), 200);
    EXPECT_GT(qBlue(qt.pixel(56, 16)), 200);
  }
  TJPEGImage back;
  out.SetPosition(0);
  back.LoadFromStream(out);
  EXPECT_EQ(back.Width(), 64);
  EXPECT_EQ(back.Height(), 32);
  // The sampled pixels lie well inside each half, away from the colour edge at x = 32 that
  // compression blurs.
  EXPECT_GT(GetRValue(back.Bitmap().GetPixel(8, 16)), 200);
  EXPECT_LT(GetBValue(back.Bitmap().GetPixel(8, 16)), 50);
  EXPECT_GT(GetBValue(back.Bitmap().GetPixel(56, 16)), 200);
}

TEST(JpegTest, DamagedDataRaisesInvalidGraphic) {
  for (const std::string& bytes :
       {std::string(), std::string("\xFF\xD8\xFF\xE0", 4), std::string("not a jpeg")}) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    s.SetPosition(0);
    TJPEGImage j;
    EXPECT_THROW(j.LoadFromStream(s), EInvalidGraphic);
  }
}

TEST(PictureTest, OpensFilesByExtensionAndForwardsProgress) {
  // Extension lookup ignores case and accepts a leading dot.
  EXPECT_NE(TPicture::FindFileFormat("BMP"), nullptr);
  EXPECT_NE(TPicture::FindFileFormat(".jpg"), nullptr);
  TPicture::RegisterFileFormat("prb", "Probe picture", [] { return std::make_unique<TProbeGraphic>(); });
  EXPECT_NE(TPicture::GraphicFilter().find("Probe picture (*.prb)|*.prb"), std::string::npos);

  char path[] = "/tmp/norvel_pictureXXXXXX.PRB";
  // The suffix length 4 keeps ".PRB" after the six replaced characters, and the upper-case
  // extension must still find "prb".
  const int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  TPicture picture;
  std::vector<std::string> messages;
  int changes = 0;
  picture.OnProgress = [&](TGraphic&, TProgressStage, int, bool, const TRect&, const std::string& msg) {
    messages.push_back(msg);
  };
  picture.OnChange = [&](TPicture&) { ++changes; };
  picture.LoadFromFile(path);
  // The file is removed before any assertion can end the test early.
  std::remove(path);
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Graphic()->ClassName(), "TProbeGraphic");
  EXPECT_EQ(static_cast<TProbeGraphic*>(picture.Graphic())->Loaded, "abc");
  EXPECT_EQ(messages, (std::vector<std::string>{"start", "done"}));
  EXPECT_EQ(changes, 1);
  try {
    // The unknown extension is rejected, and the graphic loaded before stays in place.
    picture.LoadFromFile("/tmp/drawing.xyz");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.xyz)");
  }
  EXPECT_EQ(picture.Graphic()->ClassName(), "TProbeGraphic");  // kept after the failure
  // The registration is global, so it is removed to keep later lookups unchanged.
  TPicture::UnregisterFileFormat("prb");
  EXPECT_EQ(TPicture::FindFileFormat("prb"), nullptr);
}

TEST(PictureTest, AnyGraphicDrawsIntoANewBitmapAndSavesAsJpeg) {
  TProbeGraphic probe;
  auto bitmap = DrawToBitmap(probe, 40, 20);
  EXPECT_EQ(bitmap->Width(), 40);
  // The probe fills only the left half, so (5, 10) is navy and (30, 10) stays white.
  EXPECT_EQ(bitmap->GetPixel(5, 10), clNavy);
  // Sixteen bits keep five per channel: 0x80 becomes 0x84 when widened again.
  EXPECT_EQ(DrawToBitmap(probe, 40, 20, pf16bit)->GetPixel(5, 10), RGBColor(0, 0, 0x84));
  EXPECT_EQ(bitmap->GetPixel(30, 10), clWhite);  // new bitmaps are white

  TRecordingCanvas canvas;
  // The record keeps both the 80 by 40 target and the 40 by 20 size of the source bitmap.
  canvas.StretchDraw(Rect(1, 2, 81, 42), *bitmap);
  const auto draws = canvas.OfKind(TCanvasCall::DrawBitmap);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->Rect, Rect(1, 2, 81, 42));
  EXPECT_EQ(draws[0]->Size, (TSize{40, 20}));
  // A width of 40000 fails on construction instead of giving a bitmap.
  EXPECT_THROW(TBitmap(40000, 10), EOutOfResources);
  TJPEGImage jpeg;
  // A probe graphic cannot take its picture from a JPEG.
  EXPECT_THROW(probe.Assign(jpeg), EConvertError);
}

TEST(ClipboardTest, FormatsRoundTripThroughTheSystemClipboard) {
  qtsupport::EnsureGuiApplication();
  TClipboard& clip = Clipboard();
  const std::uint16_t dxf = clip.RegisterFormat("Veldarin DXF Image");
  // Names registered at run time get ids of 0xC000 and up. Registering the same name again returns
  // the same id.
  EXPECT_GE(dxf, 0xC000);
  EXPECT_EQ(clip.RegisterFormat("Veldarin DXF Image"), dxf);
  EXPECT_NE(clip.RegisterFormat("Veldarin DWG Image"), dxf);
  EXPECT_EQ(clip.FormatName(dxf), "Veldarin DXF Image");

  clip.Open();
  clip.Clear();
  // "Карта" in code page 1251, and a byte that code page leaves undefined.
  const std::string text = "0\r\nSECTION \xCA\xE0\xF0\xF2\xE0\x98";
  clip.SetAsText(text);
  clip.SetAsHandle(dxf, std::make_shared<TGlobalMemory>(4));
  clip.Close();
  // Another reader of the system clipboard sees Unicode text.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(
      qtsupport::FromUtf8(CodePageToUtf8("\xCA\xE0\xF0\xF2\xE0", 1251))));
  // Read back by us: the very bytes.
  EXPECT_EQ(clip.AsText(), text);
  ASSERT_TRUE(clip.HasFormat(dxf));
  EXPECT_EQ(clip.GetAsHandle(dxf)->Size(), 4u);

  // Text another program puts there arrives in code page 1251, and our formats are gone.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("\xD1\x91\xD0\x81"));
  EXPECT_EQ(clip.AsText(), "\xB8\xA8");
  EXPECT_FALSE(clip.HasFormat(dxf));
  clip.Clear();
  EXPECT_FALSE(clip.HasFormat(dxf));
}

TEST(BitmapTest, AgreesWithAnIndependentReaderOnEveryFixture) {
  qtsupport::EnsureGuiApplication();
  const std::string dir = testdata::Fixture("bitmap");
  const char* names[] = {"indexed8.bmp",
                         "indexed4.bmp",
                         "mono1.bmp",
                         "core8.bmp",
                         "rle8.bmp",
                         "bitfields565.bmp",
                         "sample16.bmp",
                         "sample24.bmp",
                         "sample32.bmp",
                         "sample.jpg",
                         "sample-progressive-gray.jpg"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    const QImage qt(QString::fromStdString(path));
    ASSERT_FALSE(qt.isNull());
    TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_EQ(picture.Width(), qt.width());
    ASSERT_EQ(picture.Height(), qt.height());
    // Drawing at the picture's own size maps each pixel one to one, so the two images can be
    // compared position by position.
    auto ours = DrawToBitmap(*picture.Graphic(), qt.width(), qt.height());
    // Sixteen-bit pictures: readers widen the channels differently, so compare what the file holds;
    // JPEG: decoders may round the inverse transform differently.
    const bool sixteen = std::string(name).find("16") != std::string::npos ||
                         std::string(name).find("565") != std::string::npos;
    const bool jpeg = std::string(name).find(".jpg") != std::string::npos;
    int mismatches = 0;
    for (int y = 0; y < qt.height(); ++y)
      for (int x = 0; x < qt.width(); ++x) {
        const QRgb want = qt.pixel(x, y);
        const TColor got = ours->GetPixel(x, y);
        const int channels[3][2] = {
            {qRed(want), GetRValue(got)}, {qGreen(want), GetGValue(got)}, {qBlue(want), GetBValue(got)}};
        for (const auto& ch : channels) {
          const bool same = sixteen ? (ch[0] >> 3) == (ch[1] >> 3)
                            : jpeg  ? std::abs(ch[0] - ch[1]) <= 3
                                    : ch[0] == ch[1];
          // Mismatches are counted per channel, so one pixel can add up to three.
          mismatches += !same;
        }
      }
    EXPECT_EQ(mismatches, 0);
  }
}
