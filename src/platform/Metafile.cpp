// The metafile picture: a player of its enhanced metafile records onto any canvas, loading, saving as EMF
// or as a Windows metafile by playing into one, and the canvas that records into it.
#include "platform/Metafile.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

#include "platform/BitmapImpl.h"
#include "platform/Exceptions.h"
#include "platform/MetafileBytes.h"
#include "platform/SafeFile.h"
#include "platform/WmfCanvas.h"

using metafile::TReader;

namespace {

// Compares the last four characters case-insensitively, so "a.WMF" matches and a name shorter than
// four characters never does.
bool EndsWithWmf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".wmf";
}

// Returns the index in metafile::kRop2 of the raster operation, taken as a TPenMode; this relies
// on kRop2 listing codes in TPenMode order. Unknown codes draw as pmCopy.
TPenMode ModeOfRop2(std::uint32_t rop) {
  for (int i = 0; i < 16; ++i)
    if (metafile::kRop2[i] == rop) return static_cast<TPenMode>(i);
  return pmCopy;
}

// The top byte of a colour reference is dropped, leaving the red, green and blue bytes.
TColor ColorOf(std::uint32_t ref) {
  return static_cast<TColor>(ref & 0x00FFFFFFu);
}

// Maps the picture's logical units onto the target rectangle.
struct Mapping {
  // Source sizes are at least 1, so the scaling below never divides by zero.
  int SrcW, SrcH;
  TRect Dst;
  // With the identity case, coordinates pass through unchanged, which is how WindowsData plays a
  // picture into a same-sized canvas without rounding drift.
  bool Identity;
  Mapping(int w, int h, const TRect& dst)
      : SrcW(std::max(w, 1)),
        SrcH(std::max(h, 1)),
        Dst(dst),
        Identity(dst.Left == 0 && dst.Top == 0 && dst.Width() == SrcW && dst.Height() == SrcH) {}
  int X(long long x) const {
    if (Identity) return static_cast<int>(x);
    // The coordinate is scaled to the target width, rounded half away from zero and offset by
    // Left. For example, with source width 100, target Left 10 and width 50, x = 33 gives 10 +
    // llround(16.5) = 27.
    return static_cast<int>(Dst.Left + std::llround(static_cast<double>(x) * Dst.Width() / SrcW));
  }
  int Y(long long y) const {
    if (Identity) return static_cast<int>(y);
    return static_cast<int>(Dst.Top + std::llround(static_cast<double>(y) * Dst.Height() / SrcH));
  }
  // Sizes (pen widths, font heights) are scaled without an offset, so a 4-unit pen in a picture
  // drawn at half size becomes 2.
  int SizeX(int v) const {
    return Identity ? v : static_cast<int>(std::lround(double(v) * Dst.Width() / SrcW));
  }
  int SizeY(int v) const {
    return Identity ? v : static_cast<int>(std::lround(double(v) * Dst.Height() / SrcH));
  }
};

// Walks the records of one metafile and turns each known record into calls on the canvas. It
// tracks the state the canvas cannot report back: the handle table, the current pen and ROP2 mode,
// and the clip region the canvas had on entry.
class Player {
 public:
  Player(const std::vector<std::uint8_t>& data, const Mapping& map, TCanvas& canvas,
         std::optional<TRegion> outer)
      : R(data.data(), data.size()), M(map), C(canvas), Outer(std::move(outer)) {}

  void Run() {
    std::size_t at = 0;
    // Each record starts with a 4-byte type and a 4-byte size. Playback stops at the first size
    // that is under 8, not a multiple of 4 or past the data, and at the EOF record; records after
    // that point are never drawn.
    while (R.Has(at, 8)) {
      const std::uint32_t type = R.U32(at), size = R.U32(at + 4);
      if (size < 8 || size % 4 || !R.Has(at, size)) break;
      if (type == emr::EOF_) break;
      Record(type, at, size);
      at += size;
    }
  }

 private:
  using Object = std::variant<TPen, TBrush, TLogFont>;

  // Fills Pts with mapped points: 16-bit pairs (4 bytes) when small, else 32-bit pairs (8 bytes).
  // The count is cut to what fits before end; for example, 20 bytes left with 8-byte points gives
  // at most 2 points, whatever the record claims.
  void Points(std::size_t at, std::size_t count, bool small, std::size_t end) {
    Pts.clear();
    const std::size_t each = small ? 4 : 8;
    if (count > (end - std::min(end, at)) / each) count = (end - std::min(end, at)) / each;
    Pts.reserve(count);
    for (std::size_t i = 0; i < count; ++i, at += each)
      Pts.push_back(small ? TPoint{M.X(R.I16(at)), M.Y(R.I16(at + 2))}
                          : TPoint{M.X(R.I32(at)), M.Y(R.I32(at + 4))});
  }
  // Reads region data: the rectangle count sits 8 bytes in and the rectangles start 32 bytes in,
  // 16 bytes each as left, top, right, bottom. The result is their union, and a rectangle running
  // past end stops the loop.
  TRegion Region(std::size_t at, std::size_t end) {
    const std::uint32_t count = R.U32(at + 8);
    TRegion region;
    at += 32;
    for (std::uint32_t i = 0; i < count && at + 16 <= end; ++i, at += 16)
      region = region | TRegion::FromRect(TRect{M.X(R.I32(at)), M.Y(R.I32(at + 4)), M.X(R.I32(at + 8)),
                                                M.Y(R.I32(at + 12))});
    return region;
  }
  // The new clip is always intersected with the region the canvas had when playback began, so the
  // picture cannot draw outside the caller's clip. Resetting the clip goes back to that outer
  // region, not to no clip.
  void Clip(std::optional<TRegion> region) {
    if (Outer) region = region ? (*region & *Outer) : *Outer;
    if (region)
      C.SelectClipRegion(*region);
    else
      C.ClearClipRegion();
  }
  // The pen is stored apart from the ROP2 mode, so each of SELECTOBJECT and SETROP2 re-applies
  // both.
  void ApplyPen() {
    TPen pen = Pen;
    pen.Mode = Mode;
    C.SetPen(pen);
  }
  void Select(std::uint32_t handle) {
    // Handles with the top bit set name stock objects by their low byte; the other stock objects
    // are ignored.
    if (handle & 0x80000000u) {
      switch (handle & 0xFF) {
        case 0:  // white brush
          C.SetBrush(TBrush{clWhite, bsSolid});
          break;
        case 4:  // black brush
          C.SetBrush(TBrush{clBlack, bsSolid});
          break;
        case 5:  // null brush
          C.SetBrush(TBrush{clWhite, bsClear});
          break;
        case 6:  // white pen
          Pen = TPen{clWhite, psSolid, 1};
          ApplyPen();
          break;
        case 7:  // black pen
          Pen = TPen{clBlack, psSolid, 1};
          ApplyPen();
          break;
        case 8:  // null pen
          Pen = TPen{clBlack, psClear, 1};
          ApplyPen();
          break;
        default:
          break;
      }
      return;
    }
    const auto it = Objects.find(handle);
    // Selecting a handle that was never created, or was already deleted, changes nothing.
    if (it == Objects.end()) return;
    if (const auto* pen = std::get_if<TPen>(&it->second)) {
      Pen = *pen;
      ApplyPen();
    } else if (const auto* brush = std::get_if<TBrush>(&it->second)) {
      C.SetBrush(*brush);
    } else if (const auto* font = std::get_if<TLogFont>(&it->second)) {
      C.SetFont(*font);
    }
  }
  void Record(std::uint32_t type, std::size_t at, std::size_t size);

  TReader R;
  const Mapping& M;
  TCanvas& C;
  std::optional<TRegion> Outer;
  std::map<std::uint32_t, Object> Objects;
  std::vector<TPoint> Pts;
  std::vector<int> Counts;
  TPen Pen{clBlack, psSolid, 1};
  TPenMode Mode = pmCopy;
};

void Player::Record(std::uint32_t type, std::size_t at, std::size_t size) {
  const std::size_t end = at + size;
  // Offsets are relative to the record start; parameters begin after the 8-byte type and size.
  const std::size_t p = at + 8;  // parameters
  switch (type) {
    case emr::POLYLINE16:
    case emr::POLYLINE:
    case emr::POLYGON16:
    case emr::POLYGON: {
      const bool small = type == emr::POLYLINE16 || type == emr::POLYGON16;
      // The parameters start with a 16-byte bounds rectangle, which is skipped; the count follows
      // at 16 and the points at 20.
      Points(p + 20, R.U32(p + 16), small, end);
      if (type == emr::POLYLINE16 || type == emr::POLYLINE)
        C.Polyline(Pts);
      else
        C.Polygon(Pts);
      break;
    }
    case emr::POLYPOLYLINE16:
    case emr::POLYPOLYLINE:
    case emr::POLYPOLYGON16:
    case emr::POLYPOLYGON: {
      const bool small = type == emr::POLYPOLYLINE16 || type == emr::POLYPOLYGON16;
      // The layout is: the number of polygons, the total number of points, one 4-byte count per
      // polygon, then the points.
      const std::uint32_t n = R.U32(p + 16), total = R.U32(p + 20);
      // A polygon count larger than the record could hold as 4-byte entries skips the whole
      // record.
      if (n > size / 4) break;
      Counts.clear();
      for (std::uint32_t i = 0; i < n; ++i) Counts.push_back(static_cast<int>(R.U32(p + 24 + 4 * i)));
      Points(p + 24 + 4 * std::size_t{n}, total, small, end);
      if (type == emr::POLYPOLYLINE16 || type == emr::POLYPOLYLINE)
        C.PolyPolyline(Pts, Counts);
      else
        C.PolyPolygon(Pts, Counts);
      break;
    }
    case emr::SETPIXELV:
      C.SetPixel(M.X(R.I32(p)), M.Y(R.I32(p + 4)), ColorOf(R.U32(p + 8)));
      break;
    case emr::RECTANGLE:
    case emr::ELLIPSE: {
      const TRect box{M.X(R.I32(p)), M.Y(R.I32(p + 4)), M.X(R.I32(p + 8)), M.Y(R.I32(p + 12))};
      if (type == emr::RECTANGLE)
        C.Rectangle(box);
      else
        C.Ellipse(box);
      break;
    }
    case emr::SETBKMODE:
      C.SetBkTransparent(R.U32(p) == 1);
      break;
    case emr::SETBKCOLOR:
      C.SetBkColor(ColorOf(R.U32(p)));
      break;
    case emr::SETTEXTCOLOR:
      C.SetTextColor(ColorOf(R.U32(p)));
      break;
    case emr::SETPOLYFILLMODE:
      C.SetPolyFillMode(R.U32(p) == WINDING ? WINDING : ALTERNATE);
      break;
    case emr::SETROP2:
      Mode = ModeOfRop2(R.U32(p));
      ApplyPen();
      break;
    case emr::SAVEDC:
      C.SaveState();
      break;
    case emr::RESTOREDC:
      C.RestoreState();
      break;
    case emr::CREATEPEN: {
      const std::uint32_t style = R.U32(p + 4) & 0x0F;
      TPen pen;
      // Only the low nibble of the style is used: 5 becomes psClear, 0 to 4 map to the TPenStyle
      // value with the same number, and anything else draws solid.
      pen.Style = style == 5 ? psClear : style <= 4 ? static_cast<TPenStyle>(style) : psSolid;
      // The width is scaled like other sizes but never drops below 1, so thin pens stay visible
      // when the picture is shrunk.
      pen.Width = std::max(1, M.SizeX(R.I32(p + 8)));
      pen.Color = ColorOf(R.U32(p + 16));
      Objects[R.U32(p)] = pen;
      break;
    }
    case emr::CREATEBRUSHINDIRECT: {
      const std::uint32_t style = R.U32(p + 4);
      Objects[R.U32(p)] = TBrush{ColorOf(R.U32(p + 8)), style == 1 ? bsClear : bsSolid};
      break;
    }
    case emr::EXTCREATEFONTINDIRECTW: {
      TLogFont f;
      const std::size_t lf = p + 4;
      // Height and width are scaled to the target, while angles and the other fields are copied as
      // stored.
      f.Height = M.SizeY(R.I32(lf));
      f.Width = M.SizeX(R.I32(lf + 4));
      f.Escapement = R.I32(lf + 8);
      f.Orientation = R.I32(lf + 12);
      f.Weight = R.I32(lf + 16);
      f.Italic = R.U8(lf + 20);
      f.Underline = R.U8(lf + 21);
      f.StrikeOut = R.U8(lf + 22);
      f.CharSet = R.U8(lf + 23);
      f.OutPrecision = R.U8(lf + 24);
      f.ClipPrecision = R.U8(lf + 25);
      f.Quality = R.U8(lf + 26);
      f.PitchAndFamily = R.U8(lf + 27);
      std::u16string face;
      // The face name is read as at most 32 UTF-16 units up to a zero unit, then converted to
      // UTF-8; SetFaceName then cuts it to 31 bytes.
      for (std::size_t i = 0; i < 32; ++i) {
        const char16_t ch = R.U16(lf + 28 + 2 * i);
        if (!ch) break;
        face.push_back(ch);
      }
      f.SetFaceName(QString::fromStdU16String(face).toStdString());
      Objects[R.U32(p)] = f;
      break;
    }
    case emr::SELECTOBJECT:
      Select(R.U32(p));
      break;
    case emr::DELETEOBJECT:
      Objects.erase(R.U32(p));
      break;
    case emr::FILLRGN: {
      // The brush handle follows the 16-byte bounds and the 4-byte region size. Unknown handles,
      // and handles that are not brushes, skip the fill.
      const auto it = Objects.find(R.U32(p + 20));
      if (it == Objects.end() || !std::holds_alternative<TBrush>(it->second)) break;
      C.FillRegion(Region(p + 24, end), std::get<TBrush>(it->second));
      break;
    }
    case emr::EXTSELECTCLIPRGN: {
      const std::uint32_t bytes = R.U32(p), mode = R.U32(p + 4);
      // Empty region data with mode 5 resets the clip; empty data with any other mode is ignored.
      if (bytes == 0) {
        if (mode == 5) Clip(std::nullopt);
        break;
      }
      TRegion region = Region(p + 8, end);
      const auto& current = C.GetClipRegion();
      // Mode 5 replaces the clip outright. Other modes combine with the canvas's current clip, but
      // only when no outer clip exists; either way Clip then intersects the result with the outer
      // region.
      if (mode != 5 && current && !Outer)
        region = current->Combine(region, static_cast<TRegionCombine>(mode));
      Clip(region);
      break;
    }
    case emr::EXTTEXTOUTW: {
      // Offsets inside the text part: the reference point at 0 and 4, the character count at 8,
      // and at 12 the string's offset measured from the record start.
      const std::size_t text = p + 28;  // the text record after bounds, mode and scales
      const std::uint32_t chars = R.U32(text + 8), offset = R.U32(text + 12);
      std::u16string s;
      // Characters are read only while they lie inside both the data and the record, so a bad
      // count yields a shorter string, not a read past the record.
      for (std::uint32_t i = 0; i < chars && R.Has(at + offset + 2 * i, 2) && at + offset + 2 * i + 2 <= end;
           ++i)
        s.push_back(R.U16(at + offset + 2 * i));
      C.TextOut(M.X(R.I32(text)), M.Y(R.I32(text + 4)), QString::fromStdU16String(s).toStdString());
      break;
    }
    case emr::STRETCHDIBITS: {
      // Only uncompressed 24-bit images are drawn; any other bit depth, a compression value other
      // than 0, or a size out of range skips the record.
      const std::uint32_t offBmi = R.U32(p + 40), offBits = R.U32(p + 48);
      const std::size_t bmi = at + offBmi;
      const int w = R.I32(bmi + 4), h = R.I32(bmi + 8);
      if (R.U16(bmi + 14) != 24 || R.U32(bmi + 16) != 0 || w <= 0 || h == 0 || w > 32767 ||
          std::abs(h) > 32767)
        break;
      // DIB rows are padded to 4 bytes; for example, w = 5 gives 15 bytes rounded up to 16.
      const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
      const int rows = std::abs(h);
      if (!R.Has(at + offBits, stride * static_cast<std::size_t>(rows))) break;
      TBitmap bitmap(w, rows, pf24bit);
      QImage& image = bitmap.impl().Image;
      for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src =
            R.At(at + offBits + stride * static_cast<std::size_t>(h > 0 ? rows - 1 - y : y));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      }
      const int left = M.X(R.I32(p + 16)), top = M.Y(R.I32(p + 20));
      // The destination corner is origin plus extent, added in long long so that large values
      // cannot overflow before mapping.
      const int right = M.X(static_cast<long long>(R.I32(p + 16)) + R.I32(p + 64));
      const int bottom = M.Y(static_cast<long long>(R.I32(p + 20)) + R.I32(p + 68));
      C.DrawBitmap(TRect{left, top, right, bottom}, bitmap);
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Draws the recording into rect. The state guard restores the caller's pen, brush and clip
// afterwards, and the clip the canvas had on entry becomes the outer limit for every clip the
// picture sets.
void PlayEnhancedMetafile(const std::vector<std::uint8_t>& data, int srcWidth, int srcHeight, TCanvas& canvas,
                          const TRect& rect) {
  if (data.size() < 8) return;
  const Mapping map(srcWidth, srcHeight, rect);
  TCanvasStateGuard guard(canvas);
  Player player(data, map, canvas, canvas.GetClipRegion());
  // Start from the state a playback device context starts in.
  canvas.SetPen(TPen{clBlack, psSolid, 1});
  canvas.SetBrush(TBrush{clWhite, bsSolid});
  canvas.SetTextColor(clBlack);
  canvas.SetBkColor(clWhite);
  canvas.SetBkTransparent(false);
  canvas.SetPolyFillMode(ALTERNATE);
  player.Run();
}

// --- TMetafile --------------------------------------------------------------------------------------

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::Clear() {
  FData.clear();
  FWidth = FHeight = 0;
  Changed();
}

void TMetafile::SetWidth(int value) {
  if (value == FWidth) return;
  FWidth = std::max(value, 0);
  Changed();
}

void TMetafile::SetHeight(int value) {
  if (value == FHeight) return;
  FHeight = std::max(value, 0);
  Changed();
}

void TMetafile::SetRecording(std::vector<std::uint8_t> data) {
  FData = std::move(data);
  Changed();
}

void TMetafile::LoadFromStream(TStream& stream) {
  const std::string bytes = stream.ReadAll();
  const TReader r(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // A leading placeable key marks a Windows metafile, which is reported with its own message
  // rather than as invalid data.
  if (r.Size() >= 4 && r.U32(0) == kPlaceableKey)
    throw EInvalidGraphic("Windows metafiles cannot be read, only enhanced metafiles");
  // Besides the header record type, the signature at offset 40 must match, and the header must be
  // at least 88 bytes long.
  if (r.Size() < 88 || r.U32(0) != emr::HEADER || r.U32(40) != 0x464D4520u)
    throw EInvalidGraphic("Metafile is not valid");
  // The frame is inclusive, in hundredths of a millimetre.
  const auto pixels = [](std::int64_t a, std::int64_t b) {
    // Frame edges are inclusive, so one is added before converting at 96 pixels per inch. For
    // example, a frame from 0 to 2539 gives 2540 * 96 / 2540 = 96 pixels. The result is clamped to
    // 0 to 32767.
    return static_cast<int>(std::clamp<std::int64_t>(std::llround((b - a + 1) * 96.0 / 2540.0), 0, 32767));
  };
  FWidth = pixels(r.I32(24), r.I32(32));
  FHeight = pixels(r.I32(28), r.I32(36));
  FData.assign(bytes.begin(), bytes.end());
  Changed();
}

// The Windows metafile form is produced by playing the recording into a TWmfCanvas of the
// picture's own size (at least 1 x 1), so the mapping is the identity.
std::vector<std::uint8_t> TMetafile::WindowsData() const {
  TWmfCanvas canvas(std::max(FWidth, 1), std::max(FHeight, 1));
  PlayEnhancedMetafile(FData, FWidth, FHeight, canvas,
                       TRect{0, 0, std::max(FWidth, 1), std::max(FHeight, 1)});
  return canvas.Finish();
}

void TMetafile::SaveToStream(TStream& stream) {
  Write(stream, FEnhanced);
}

void TMetafile::Write(TStream& stream, bool enhanced) const {
  if (FData.empty()) return;
  if (enhanced) {
    stream.WriteBuffer(FData.data(), FData.size());
  } else {
    const std::vector<std::uint8_t> wmf = WindowsData();
    stream.WriteBuffer(wmf.data(), wmf.size());
  }
}

void TMetafile::SaveToFile(const std::string& fileName) {
  // A .wmf name always writes the Windows form; any other name follows FEnhanced.
  const bool enhanced = FEnhanced && !EndsWithWmf(fileName);
  SaveFileSafely(fileName, [&](TStream& stream) { Write(stream, enhanced); });
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) {
  if (FData.empty() || rect.IsEmpty()) return;
  PlayEnhancedMetafile(FData, FWidth, FHeight, canvas, rect);
}

void TMetafile::Assign(const TGraphic& source) {
  if (&source == this) return;
  if (const auto* other = dynamic_cast<const TMetafile*>(&source)) {
    FData = other->FData;
    FWidth = other->FWidth;
    FHeight = other->FHeight;
    FEnhanced = other->FEnhanced;
    Changed();
    return;
  }
  // Graphics that know how to fill a metafile do so through AssignTo; if that declines, the
  // fallback below records the source drawing itself.
  if (source.AssignTo(*this)) return;
  // Every graphic can draw itself: record that.
  const int w = source.Width(), h = source.Height();
  FWidth = w;
  FHeight = h;
  FData.clear();
  // A source with no area leaves the picture empty. Otherwise the canvas, on leaving scope, hands
  // its recording over through SetRecording before Changed runs.
  if (w > 0 && h > 0) {
    TMetafileCanvas canvas(*this);
    const_cast<TGraphic&>(source).Draw(canvas, TRect{0, 0, w, h});
  }
  Changed();
}

bool TMetafile::AssignTo(TGraphic& dest) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
    // The bitmap takes the picture's size and gets the recording played at identity mapping. It is
    // released afterwards so that the drawing is flushed to its pixels.
    bitmap->SetSize(FWidth, FHeight);
    if (FWidth > 0 && FHeight > 0) {
      PlayEnhancedMetafile(FData, FWidth, FHeight, bitmap->Canvas(), TRect{0, 0, FWidth, FHeight});
      bitmap->ReleaseCanvas();
    }
    return true;
  }
  return false;
}

// --- TMetafileCanvas -----------------------------------------------------------------------------------

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile)
    : TEmfCanvas(std::max(metafile.Width(), 1), std::max(metafile.Height(), 1)), FMetafile(metafile) {}

TMetafileCanvas::~TMetafileCanvas() {
  // The recording is complete only here; a failure to hand it over must not escape a destructor.
  try {
    Close();
  } catch (...) {
  }
}

// Hands the finished recording to the metafile once; later calls, including the one in the
// destructor, find it finished and do nothing.
void TMetafileCanvas::Close() {
  if (Finished()) return;
  FMetafile.SetRecording(Finish());
}
