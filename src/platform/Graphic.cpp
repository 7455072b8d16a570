// The graphic base, the registry of picture formats by extension, the picture holder, the clipboard
// (mirrored to the system's when a GUI runs), and drawing any graphic into a new bitmap.
#include "platform/Graphic.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/QtSupport.h"
#include "platform/SafeFile.h"
#include "platform/SysUtils.h"

// --- TGraphic -------------------------------------------------------------------------------------

void TGraphic::LoadFromFile(const std::string& fileName) {
  // The stream is a local, so when LoadFromStream throws it is still destroyed on the way out.
  // fmShareDenyNone lets other handles keep the file open while it is read.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  // The lambda is the only writer. SaveFileSafely chooses the stream it writes into and, as the
  // header states, replaces the named file only once the save is complete.
  SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGraphic::SetTransparent(bool value) {
  // Only a real change calls Changed, so setting the same value leaves Modified and OnChange
  // untouched.
  if (value != FTransparent) {
    FTransparent = value;
    Changed();
  }
}

void TGraphic::Assign(const TGraphic& source) {
  if (&source == this) return;
  // The base cannot know the source's class, so it asks the source to do the copy. AssignTo
  // returns false by default, so two classes that override neither method raise EConvertError, for
  // example "Cannot assign a TX to a TY".
  if (!source.AssignTo(*this))
    throw EConvertError("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

bool TGraphic::AssignTo(TGraphic& /*dest*/) const {
  return false;
}

void TGraphic::LoadFromClipboardFormat(std::uint16_t /*format*/, HGLOBAL /*data*/,
                                       TPaletteHandle /*palette*/) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(std::uint16_t& format, HGLOBAL& data, TPaletteHandle& palette) {
  // All three outputs are reset, so a caller such as TClipboard::Assign sees format 0 and offers
  // nothing.
  format = 0;
  data = nullptr;
  palette = nullptr;
}

void TGraphic::Changed() {
  // The flag is set before the handler runs, so OnChange already sees Modified() as true.
  FModified = true;
  if (OnChange) OnChange(*this);
}

void TGraphic::Progress(TProgressStage stage, int percentDone, bool redrawNow, const TRect& r,
                        const std::string& msg) {
  if (OnProgress) OnProgress(*this, stage, percentDone, redrawNow, r, msg);
}

// --- registry -------------------------------------------------------------------------------------

namespace {

std::string LowerExt(std::string ext) {
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  // The cast to unsigned char keeps tolower defined for bytes above 127. Example: ".PNG" and "png"
  // both become "png", because only one leading dot is removed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

struct Registry {
  std::vector<TFileFormat> Formats;
  std::vector<std::pair<std::uint16_t, TGraphicFactory>> ClipboardFormats;
};

// The built-in formats are appended in this order, and that order is the one FileFormats and
// GraphicFilter show until later registrations move entries.
Registry& MakeRegistry() {
  static Registry registry;
  auto add = [&](const char* ext, const char* description, TGraphicFactory factory) {
    registry.Formats.push_back(TFileFormat{ext, description, std::move(factory)});
  };
  add("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
  add("jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
  add("jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
  add("png", "Portable Network Graphics", [] { return std::make_unique<TPngImage>(); });
  return registry;
}

Registry& GetRegistry() {
  // Because the reference is a function-local static, MakeRegistry runs only once, on first use.
  static Registry& registry = MakeRegistry();
  return registry;
}

std::string FileExtension(const std::string& fileName) {
  const auto slash = fileName.find_last_of('/');
  const auto dot = fileName.find_last_of('.');
  // The dot must come after the last '/'. Example: "/a.b/c" gives "", "x.JPG" gives "jpg", and
  // "name" gives "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return LowerExt(fileName.substr(dot));
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicFactory factory) {
  const std::string ext = LowerExt(extension);
  auto& formats = GetRegistry().Formats;
  // An entry with the same extension is erased first, so registering it again moves it to the end
  // of the list and of the filter.
  std::erase_if(formats, [&](const TFileFormat& f) { return f.Extension == ext; });
  formats.push_back(TFileFormat{ext, description, std::move(factory)});
}

void TPicture::UnregisterFileFormat(const std::string& extension) {
  const std::string ext = LowerExt(extension);
  std::erase_if(GetRegistry().Formats, [&](const TFileFormat& f) { return f.Extension == ext; });
}

// The pointer refers into the registry's vector, so a later register or unregister can move or
// erase the entry it points to.
const TFileFormat* TPicture::FindFileFormat(const std::string& extension) {
  const std::string ext = LowerExt(extension);
  for (const auto& f : GetRegistry().Formats)
    if (f.Extension == ext) return &f;
  return nullptr;
}

std::vector<TFileFormat> TPicture::FileFormats() {
  // This is a copy, so callers can iterate over it while the registry changes.
  return GetRegistry().Formats;
}

std::string TPicture::GraphicFilter() {
  // Example with bmp and png: "All (*.bmp;*.png)|*.bmp;*.png|Bitmaps (*.bmp)|*.bmp|Portable
  // Network Graphics (*.png)|*.png". Each part begins with '|', so simple concatenation joins
  // them.
  std::string all, each;
  for (const auto& f : GetRegistry().Formats) {
    const std::string mask = "*." + f.Extension;
    all += (all.empty() ? "" : ";") + mask;
    each += "|" + f.Description + " (" + mask + ")|" + mask;
  }
  return "All (" + all + ")|" + all + each;
}

void TPicture::RegisterClipboardFormat(std::uint16_t format, TGraphicFactory factory) {
  auto& formats = GetRegistry().ClipboardFormats;
  std::erase_if(formats, [&](const auto& f) { return f.first == format; });
  formats.emplace_back(format, std::move(factory));
}

bool TPicture::SupportsClipboardFormat(std::uint16_t format) {
  for (const auto& f : GetRegistry().ClipboardFormats)
    if (f.first == format) return true;
  return false;
}

// --- TPicture -------------------------------------------------------------------------------------

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Attach(TGraphic& graphic) {
  // Any handlers already on the graphic are overwritten. Changes are forwarded with the picture as
  // sender, while progress keeps the graphic as sender.
  graphic.OnChange = [this](TGraphic&) {
    if (OnChange) OnChange(*this);
  };
  graphic.OnProgress = [this](TGraphic& sender, TProgressStage stage, int percent, bool redraw,
                              const TRect& r, const std::string& msg) {
    if (OnProgress) OnProgress(sender, stage, percent, redraw, r, msg);
  };
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
  // The previous graphic is destroyed here. A null graphic leaves the picture empty with Width and
  // Height 0, and OnChange fires in either case.
  FGraphic = std::move(graphic);
  if (FGraphic) Attach(*FGraphic);
  if (OnChange) OnChange(*this);
}

void TPicture::LoadFromFile(const std::string& fileName) {
  const std::string ext = FileExtension(fileName);
  const TFileFormat* format = FindFileFormat(ext);
  // When the file name has no extension, ext is empty and the message reads "(.)".
  if (!format) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  std::unique_ptr<TGraphic> graphic = format->Factory();
  Attach(*graphic);
  // The file is loaded into the new graphic before FGraphic is replaced. If loading throws, the
  // unique_ptr frees the new graphic and the current one stays.
  graphic->LoadFromFile(fileName);
  FGraphic = std::move(graphic);
  if (OnChange) OnChange(*this);
}

void TPicture::SaveToFile(const std::string& fileName) {
  if (FGraphic) FGraphic->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(std::uint16_t format, HGLOBAL data, TPaletteHandle palette) {
  // The first factory registered for the format is used, with the same load-then-swap order as
  // LoadFromFile.
  for (const auto& f : GetRegistry().ClipboardFormats) {
    if (f.first != format) continue;
    std::unique_ptr<TGraphic> graphic = f.second();
    Attach(*graphic);
    graphic->LoadFromClipboardFormat(format, std::move(data), std::move(palette));
    FGraphic = std::move(graphic);
    if (OnChange) OnChange(*this);
    return;
  }
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TPicture::SaveToClipboardFormat(std::uint16_t& format, HGLOBAL& data, TPaletteHandle& palette) {
  format = 0;
  data = nullptr;
  palette = nullptr;
  if (FGraphic) FGraphic->SaveToClipboardFormat(format, data, palette);
}

// --- TClipboard -----------------------------------------------------------------------------------

namespace {

// A registered format's number is 0xC000 plus its index in FNames, so the third name gets 0xC002.
constexpr std::uint16_t kFirstRegistered = 0xC000;
const QString kOwnerType = QStringLiteral("application/x-norvelmap-owner");

QString MimeOf(const std::string& name) {
  return QStringLiteral("application/x-norvelmap-format;name=\"") + QString::fromStdString(name) + '"';
}

}  // namespace

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

std::uint16_t TClipboard::RegisterFormat(const std::string& name) {
  for (std::size_t i = 0; i < FNames.size(); ++i)
    if (FNames[i] == name) return static_cast<std::uint16_t>(kFirstRegistered + i);
  // The limit keeps the largest number at 0xC000 + 0x3FFE = 0xFFFE, which still fits in 16 bits.
  if (FNames.size() >= 0x3FFF) throw Exception("Too many clipboard formats");
  FNames.push_back(name);
  return static_cast<std::uint16_t>(kFirstRegistered + FNames.size() - 1);
}

std::string TClipboard::FormatName(std::uint16_t format) const {
  // Standard formats and unknown numbers give an empty name, and Publish skips those entries.
  if (format >= kFirstRegistered && format - kFirstRegistered < static_cast<int>(FNames.size()))
    return FNames[format - kFirstRegistered];
  return {};
}

void TClipboard::Open() {
  // Only the outermost Open reads the system clipboard; nested Opens work on the same entries.
  if (FOpenCount++ == 0) Fetch();
}

void TClipboard::Close() {
  if (FOpenCount == 0) return;
  // An unbalanced Close is ignored. Publishing happens only if something changed inside the
  // bracket.
  if (--FOpenCount == 0 && FDirty) Publish();
}

void TClipboard::Clear() {
  FEntries.clear();
  FDirty = true;
  if (FOpenCount == 0) Publish();
}

void TClipboard::SetAsHandle(std::uint16_t format, HGLOBAL data) {
  // Reading first means that formats already on the system clipboard survive when this change is
  // published.
  if (FOpenCount == 0) Fetch();
  std::erase_if(FEntries, [&](const Entry& e) { return e.Format == format; });
  // Any old entry for the format is removed first, and null data only removes it.
  if (data) FEntries.push_back(Entry{format, std::move(data)});
  FDirty = true;
  if (FOpenCount == 0) Publish();
}

HGLOBAL TClipboard::GetAsHandle(std::uint16_t format) {
  // Outside a bracket each call reads the system clipboard again, so the result follows changes
  // made by other programs.
  if (FOpenCount == 0) Fetch();
  for (const auto& e : FEntries)
    if (e.Format == format) return e.Data;
  return nullptr;
}

bool TClipboard::HasFormat(std::uint16_t format) {
  return GetAsHandle(format) != nullptr;
}

std::string TClipboard::AsText() {
  HGLOBAL data = GetAsHandle(CF_TEXT);
  if (!data) return {};
  const auto* bytes = reinterpret_cast<const char*>(data->Data());
  const std::size_t size = data->Size();
  // strnlen stops at the end of the block, so text with no terminating zero ends at the block's
  // size.
  return std::string(bytes, strnlen(bytes, size));
}

void TClipboard::SetAsText(const std::string& text) {
  // The bracket makes Clear and SetAsHandle publish once, at Close, instead of once each.
  Open();
  Clear();
  auto block = std::make_shared<TGlobalMemory>(text.size());
  if (!text.empty()) std::memcpy(block->Lock(), text.data(), text.size());
  block->Unlock();
  SetAsHandle(CF_TEXT, block);
  Close();
}

void TClipboard::Assign(TGraphic& graphic) {
  Open();
  // If SaveToClipboardFormat throws, Close still balances the Open, publishing the cleared
  // clipboard, and the exception is rethrown.
  try {
    Clear();
    std::uint16_t format = 0;
    HGLOBAL data;
    TPaletteHandle palette;
    graphic.SaveToClipboardFormat(format, data, palette);
    if (format != 0 && data) SetAsHandle(format, data);
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

// The system clipboard mirrors ours when a GUI application runs; without one the clipboard lives
// in this process only.
void TClipboard::Publish() {
  // The flag is cleared even without a GUI, because there is then no system clipboard to update.
  FDirty = false;
  if (!qtsupport::HaveGuiApplication()) return;
  auto mime = std::make_unique<QMimeData>();
  for (const auto& e : FEntries) {
    const QByteArray bytes(reinterpret_cast<const char*>(e.Data->Data()),
                           static_cast<qsizetype>(e.Data->Size()));
    if (e.Format == CF_TEXT) {
      const std::string text(bytes.constData(),
                             strnlen(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      // Text goes out as UTF-8 converted from code page 1251. Standard formats other than CF_TEXT
      // have no name and are dropped.
      mime->setText(QString::fromStdString(CodePageToUtf8(text, 1251)));
    } else if (const std::string name = FormatName(e.Format); !name.empty()) {
      mime->setData(MimeOf(name), bytes);
    }
  }
  // A token of this publication, so a later read knows the data are still ours.
  static std::uint64_t serial = 0;
  // The token is the process id plus a per-process counter, for example "4242:3". Fetch compares
  // against it to recognise its own data.
  FPublished = std::to_string(QCoreApplication::applicationPid()) + ":" + std::to_string(++serial);
  mime->setData(kOwnerType, QByteArray::fromStdString(FPublished));
  // release hands ownership of the QMimeData to the Qt clipboard.
  QGuiApplication::clipboard()->setMimeData(mime.release());
}

void TClipboard::Fetch() {
  if (!qtsupport::HaveGuiApplication()) return;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  // Still what we published: our blocks are the exact bytes, keep them.
  if (!mime || (!FPublished.empty() && mime->data(kOwnerType).toStdString() == FPublished)) return;
  // Once another program's data is seen, the old token can no longer match.
  FPublished.clear();
  std::vector<Entry> entries;
  if (mime->hasText()) {
    const std::string text = Utf8ToCodePage(mime->text().toStdString(), 1251);
    auto block = std::make_shared<TGlobalMemory>(text.size());
    if (!text.empty()) std::memcpy(block->Lock(), text.data(), text.size());
    block->Unlock();
    entries.push_back(Entry{CF_TEXT, block});
  }
  // Only names registered in this process are recovered, and their numbers come from the same
  // index RegisterFormat uses.
  for (std::size_t i = 0; i < FNames.size(); ++i) {
    const QString type = MimeOf(FNames[i]);
    if (!mime->hasFormat(type)) continue;
    const QByteArray bytes = mime->data(type);
    auto block = std::make_shared<TGlobalMemory>(static_cast<std::size_t>(bytes.size()));
    if (!bytes.isEmpty())
      std::memcpy(block->Lock(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    block->Unlock();
    entries.push_back(Entry{static_cast<std::uint16_t>(kFirstRegistered + i), block});
  }
  // Entries are replaced as a whole; whatever the system clipboard does not offer is gone.
  FEntries = std::move(entries);
}

// --- drawing into a bitmap ---------------------------------------------------------------------------

std::unique_ptr<TBitmap> DrawToBitmap(TGraphic& graphic, int width, int height, TPixelFormat format) {
  auto bitmap = std::make_unique<TBitmap>(width, height, format);
  // The graphic is stretched over the whole new bitmap, and ReleaseCanvas ends painting before the
  // bitmap is returned.
  graphic.Draw(bitmap->Canvas(), TRect{0, 0, width, height});
  bitmap->ReleaseCanvas();
  return bitmap;
}
