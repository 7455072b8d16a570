// norvelmap-cli: the engine without a window, for batch work, file managers and tests.
//
//   norvelmap-cli info FILE                 one JSON object describing the drawing
//   norvelmap-cli render FILE OUT [options] the drawing, or a window of it, as a picture
//   norvelmap-cli thumbnail FILE OUT SIZE   a PNG for file managers
//
// FILE "-" is standard input and OUT "-" standard output. Exit codes: 0 done, 1 a file that cannot be
// read or written (nothing written), 2 wrong usage. Messages: one line each on standard error.
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/DXFConv.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Metafile.h"
#include "platform/Printer.h"
#include "platform/SafeFile.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"

#ifndef NORVEL_VERSION
#define NORVEL_VERSION "0"
#endif

namespace {

constexpr const char* Program = "norvelmap-cli";

// Wrong usage: exit code 2, with a pointer to the command's help.
struct UsageError {
  std::string Message;
};

// A file that cannot be read or written: exit code 1 and the message, naming the file, on stderr.
struct CommandError {
  explicit CommandError(std::string M, std::string F = {}) : Message(std::move(M)), File(std::move(F)) {}
  std::string Message;
  std::string File;  // the file concerned, when known
};

std::string NameOf(const std::string& Path) {
  return Path == "-" ? std::string("standard input") : Path;
}

std::string LowerExtension(const std::string& Path) {
  const std::size_t Slash = Path.find_last_of('/');
  const std::size_t Dot = Path.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
  std::string Ext = Path.substr(Dot + 1);
  for (char& C : Ext) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Ext;
}

// ---------------------------------------------------------------------------------------------
// Reading drawings

// A loaded drawing: its format name, the DWG version string when there is one, and the graphic
// that read it (which holds the database).
struct Drawing {
  std::string Format;
  std::optional<std::string> Version;
  std::unique_ptr<TGraphic> Graphic;
  TvdDXFImage* Image = nullptr;  // the graphic as a drawing graphic
  TvdDXFConverter& Converter() const { return *Image->FConverter; }
};

bool IsDrawingFormat(const std::string& F) {
  return F == "dwg" || F == "dxf" || F == "hpgl";
}

std::string FormatOfExtension(const std::string& Ext) {
  if (Ext == "dxf" || Ext == "dwg") return Ext;
  if (Ext == "hgl" || Ext == "plt" || Ext == "hg" || Ext == "hpg" || Ext == "plo" || Ext == "hpgl")
    return "hpgl";
  return {};
}

// The format the first bytes show: DWG's version string, DXF's first group (text or binary), or an
// HPGL instruction (two letters, possibly after a printer escape).
std::string FormatOfContent(std::string Head) {
  if (Head.compare(0, 3, "\xEF\xBB\xBF") == 0) Head.erase(0, 3);  // text saved with a byte order mark
  if (Head.compare(0, 4, "AC10") == 0) return "dwg";
  if (Head.compare(0, 18, "AutoCAD Binary DXF") == 0) return "dxf";
  std::size_t I = Head.find_first_not_of(" \t\r\n");
  if (I == std::string::npos) return {};
  const auto Line = [&](std::size_t From) {
    const std::size_t End = Head.find('\n', From);
    std::string L = Head.substr(From, End == std::string::npos ? std::string::npos : End - From);
    const std::size_t A = L.find_first_not_of(" \t\r"), B = L.find_last_not_of(" \t\r");
    return A == std::string::npos ? std::string() : L.substr(A, B - A + 1);
  };
  const std::string First = Line(I);
  if (First == "999" || First == "0") {
    const std::size_t Next = Head.find('\n', I);
    if (First == "999" || (Next != std::string::npos && Line(Next + 1) == "SECTION")) return "dxf";
  }
  const auto Letter = [&](std::size_t K) {
    return K < Head.size() && std::isupper(static_cast<unsigned char>(Head[K]));
  };
  if (Head[I] == '\x1b' || (Letter(I) && Letter(I + 1))) return "hpgl";
  return {};
}

const TFileFormat& FileFormatOf(const std::string& Format) {
  RegisterDrawingFormats();
  const TFileFormat* F = TPicture::FindFileFormat(Format == "hpgl" ? "hgl" : Format);
  if (!F) throw CommandError{"no reader for " + Format};
  return *F;
}

// Reads the drawing from a file or, for "-", from standard input. The format is the one asked for,
// else the extension's, else the one the content shows.
// True when the last group of a DXF text is the EOF record ("0", "EOF"), blanks around them aside.
bool EndsWithEofRecord(TMemoryStream& Bytes) {
  const auto* data = static_cast<const char*>(Bytes.Memory());
  std::string_view text(data, static_cast<std::size_t>(Bytes.Size()));
  auto trimEnd = [&] {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  };
  trimEnd();
  if (text.size() < 3 || text.substr(text.size() - 3) != "EOF") return false;
  text.remove_suffix(3);
  trimEnd();
  if (text.empty() || text.back() != '0') return false;
  text.remove_suffix(1);
  return text.empty() || std::isspace(static_cast<unsigned char>(text.back()));
}

Drawing ReadDrawing(const std::string& Path, const std::string& AskedFormat) {
  TMemoryStream Bytes;
  if (Path == "-") {
    char Buf[1 << 16];
    for (;;) {
      const ssize_t Got = read(STDIN_FILENO, Buf, sizeof Buf);
      if (Got == 0) break;
      if (Got < 0) {
        if (errno == EINTR) continue;
        throw CommandError{std::string("cannot read: ") + std::strerror(errno)};
      }
      Bytes.WriteBuffer(Buf, static_cast<std::size_t>(Got));
    }
  } else {
    Bytes.LoadFromFile(Path);
  }
  Bytes.SetPosition(0);
  const std::string Head(static_cast<const char*>(Bytes.Memory()),
                         std::min<std::size_t>(static_cast<std::size_t>(Bytes.Size()), 512));

  Drawing D;
  D.Format = AskedFormat;
  if (D.Format.empty() && Path != "-") D.Format = FormatOfExtension(LowerExtension(Path));
  if (D.Format.empty()) D.Format = FormatOfContent(Head);
  if (D.Format.empty()) throw CommandError{"not a DWG, DXF or HPGL drawing"};
  D.Graphic = FileFormatOf(D.Format).Factory();
  D.Image = dynamic_cast<TvdDXFImage*>(D.Graphic.get());
  if (!D.Image) throw CommandError{"not a drawing"};
  // The DWG version is the file's version string (its first six bytes, up to a zero byte).
  if (D.Format == "dwg")
    D.Version = std::string(Head.data(), strnlen(Head.data(), std::min<std::size_t>(6, Head.size())));
  D.Graphic->LoadFromStream(Bytes);
  // The readers pass over what they cannot make sense of; a file of which nothing at all was read
  // (no entity, no layer, no block) is damaged or not a drawing, not an empty drawing.
  // A DXF file that ends in its EOF record is whole, though it may hold nothing.
  const TvdDXFConverter& C = D.Converter();
  if (C.SectionCount(2) == 0 && C.SectionCount(4) == 0 && C.SectionCount(1) == 0 &&
      !(D.Format == "dxf" && EndsWithEofRecord(Bytes)))
    throw CommandError{"nothing could be read from the file: damaged, or not a drawing"};
  return D;
}

Drawing LoadDrawing(const std::string& Path, const std::string& AskedFormat) {
  try {
    return ReadDrawing(Path, AskedFormat);
  } catch (const CommandError& E) {
    throw CommandError{E.Message, NameOf(Path)};
  } catch (const std::exception& E) {
    // Read errors of every reader end here with their own message.
    throw CommandError{E.what(), NameOf(Path)};
  }
}

// ---------------------------------------------------------------------------------------------
// JSON output

bool IsUtf8(const std::string& S) {
  for (std::size_t I = 0; I < S.size();) {
    const auto C = static_cast<unsigned char>(S[I]);
    std::size_t More = 0;
    if (C >= 0x80) {
      if ((C >> 5) == 6)
        More = 1;
      else if ((C >> 4) == 14)
        More = 2;
      else if ((C >> 3) == 30)
        More = 3;
      else
        return false;
      if (I + More >= S.size()) return false;
      for (std::size_t K = 1; K <= More; ++K)
        if ((static_cast<unsigned char>(S[I + K]) >> 6) != 2) return false;
    }
    I += More + 1;
  }
  return true;
}

// Drawing texts are bytes in the drawing's code page; JSON wants UTF-8. Text that already is
// UTF-8 (newer files) stays; other text is taken as code page 1251, or 866 for DOS drawings.
std::string ToUtf8(const std::string& S, bool Dos) {
  if (IsUtf8(S)) return S;
  iconv_t Cd = iconv_open("UTF-8", Dos ? "CP866" : "CP1251");
  if (Cd == reinterpret_cast<iconv_t>(-1)) return S;
  std::string Out(S.size() * 4 + 4, '\0');
  char* In = const_cast<char*>(S.data());
  std::size_t InLeft = S.size();
  char* OutP = Out.data();
  std::size_t OutLeft = Out.size();
  while (InLeft > 0) {
    if (iconv(Cd, &In, &InLeft, &OutP, &OutLeft) == static_cast<std::size_t>(-1)) {
      if (OutLeft < 3) break;
      // A byte the code page does not define: the replacement character.
      std::memcpy(OutP, "\xEF\xBF\xBD", 3);
      OutP += 3;
      OutLeft -= 3;
      ++In;
      --InLeft;
    }
  }
  iconv_close(Cd);
  Out.resize(Out.size() - OutLeft);
  return Out;
}

std::string JsonString(const std::string& Utf8) {
  std::string Out = "\"";
  for (const char Ch : Utf8) {
    const auto C = static_cast<unsigned char>(Ch);
    switch (C) {
      case '"':
        Out += "\\\"";
        break;
      case '\\':
        Out += "\\\\";
        break;
      case '\n':
        Out += "\\n";
        break;
      case '\r':
        Out += "\\r";
        break;
      case '\t':
        Out += "\\t";
        break;
      default:
        if (C < 0x20) {
          char Buf[8];
          std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
          Out += Buf;
        } else {
          Out += Ch;
        }
    }
  }
  return Out + "\"";
}

std::string JsonNumber(double V) {
  char Buf[64];
  const auto Res = std::to_chars(Buf, Buf + sizeof Buf, V);
  std::string S(Buf, Res.ptr);
  if (S.find_first_of(".eE") == std::string::npos && S.find_first_of("ni") == std::string::npos) S += ".0";
  if (S.find_first_of("ni") != std::string::npos) return "null";  // inf, nan: not JSON
  return S;
}

// The record name of an entity: the first word of its name (inserts and texts append more).
std::string RecordName(const TvdDXFEntity& E) {
  std::string Name = E.GetName();
  const std::size_t Blank = Name.find(' ');
  if (Blank != std::string::npos) Name.resize(Blank);
  return Name;
}

void CountChildren(const TvdDXFEntity* Parent, std::map<std::string, int>& Counts) {
  if (!Parent) return;
  for (int I = 0; I < Parent->Count(); ++I) ++Counts[RecordName(*Parent->GetEntity(I))];
}

std::string JsonCounts(const std::map<std::string, int>& Counts, bool Dos) {
  std::string Out = "{";
  bool First = true;
  for (const auto& [Name, N] : Counts) {
    if (!First) Out += ", ";
    First = false;
    Out += JsonString(ToUtf8(Name, Dos)) + ": " + std::to_string(N);
  }
  return Out + "}";
}

std::string InfoJson(const Drawing& D) {
  TvdDXFConverter& C = D.Converter();
  const bool Dos = C.IsDosText();

  std::map<std::string, int> Entities;
  CountChildren(C.GetSection(2), Entities);
  std::map<std::string, int> BlockEntities;
  for (int I = 0; I < C.SectionCount(1); ++I) CountChildren(C.BlockAt(I), BlockEntities);

  std::string Layers = "[";
  for (int I = 0; I < C.SectionCount(4); ++I) {
    const auto* Layer = EntityAs<TvdDXFLayer>(C.LayerAt(I));
    if (!Layer) continue;
    if (Layers.size() > 1) Layers += ", ";
    Layers += "{\"name\": " + JsonString(ToUtf8(Layer->FName, Dos)) +
              ", \"color\": " + std::to_string(Layer->FPen ? Layer->FPen->Color : 0) +
              ", \"hidden\": " + ((Layer->FFlags & 1) ? "true" : "false") + "}";
  }
  Layers += "]";

  std::string Out = "{\"format\": " + JsonString(D.Format);
  Out += ", \"version\": " + (D.Version ? JsonString(*D.Version) : std::string("null"));
  Out += ", \"entities\": " + JsonCounts(Entities, Dos);
  Out += ", \"block_entities\": " + JsonCounts(BlockEntities, Dos);
  Out += ", \"layers\": " + Layers;
  Out += ", \"blocks\": " + std::to_string(C.SectionCount(1));
  Out += ", \"ltscale\": " + JsonNumber(C.GetLTScale());
  const TvdDXFImage& G = *D.Image;
  Out += ", \"extents\": [" + JsonNumber(G.FLeft) + ", " + JsonNumber(G.FBottom) + ", " +
         JsonNumber(G.FRight) + ", " + JsonNumber(G.FTop) + "]";
  Out += ", \"size\": [" + std::to_string(G.GetWidth()) + ", " + std::to_string(G.GetHeight()) + "]";
  return Out + "}\n";
}

// ---------------------------------------------------------------------------------------------
// Writing pictures

bool IsPictureFormat(const std::string& F) {
  return F == "png" || F == "bmp" || F == "jpg" || F == "jpeg" || F == "pdf" || F == "svg" || F == "emf" ||
         F == "wmf";
}

// Writes all of Data to standard output.
void WriteToStdout(const std::string& Data) {
  std::size_t Done = 0;
  while (Done < Data.size()) {
    const ssize_t N = write(STDOUT_FILENO, Data.data() + Done, Data.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) throw CommandError{std::strerror(errno), "standard output"};
    Done += static_cast<std::size_t>(N);
  }
}

// A file of our own in the temporary folder, removed when done with.
class TempFile {
 public:
  TempFile() {
    const char* Dir = std::getenv("TMPDIR");
    FName = std::string(Dir && *Dir ? Dir : "/tmp") + "/norvelmap-cli-XXXXXX";
    const int Fd = mkstemp(FName.data());
    if (Fd < 0)
      throw CommandError{std::string("cannot make a temporary file: ") + std::strerror(errno), FName};
    close(Fd);
  }
  ~TempFile() { unlink(FName.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
};

// Writes the complete picture of type Type into the file FileName, which nobody sees yet.
void WritePicture(TvdDXFImage& G, TSize Size, const std::string& Type, const std::string& FileName) {
  if (Type == "pdf") {
    DrawToPdf(G, FileName, Size.cx, Size.cy);
  } else if (Type == "svg") {
    DrawToSvg(G, FileName, Size.cx, Size.cy);
  } else if (Type == "emf" || Type == "wmf") {
    TMetafile Metafile;
    Metafile.SetWidth(Size.cx);
    Metafile.SetHeight(Size.cy);
    {
      TMetafileCanvas Canvas(Metafile);
      G.Draw(Canvas, Rect(0, 0, Size.cx, Size.cy));
      Canvas.Close();
    }
    // A .wmf is the same recording converted into a placeable Windows metafile.
    Metafile.SetEnhanced(Type == "emf");
    TFileStream S(FileName, fmCreate);
    Metafile.SaveToStream(S);
  } else {
    std::unique_ptr<TBitmap> Bitmap = DrawToBitmap(G, Size.cx, Size.cy, Type == "bmp" ? pf16bit : pf24bit);
    TFileStream S(FileName, fmCreate);
    if (Type == "bmp") {
      Bitmap->SaveToStream(S);
    } else if (Type == "png") {
      TPngImage Png;
      Png.Assign(*Bitmap);
      Png.SaveToStream(S);
    } else {
      TJPEGImage Jpeg;
      Jpeg.CompressionQuality = 90;
      Jpeg.ProgressiveEncoding = false;
      Jpeg.Assign(*Bitmap);
      Jpeg.SaveToStream(S);
    }
  }
}

// Every picture goes to a temporary file that replaces OUT only once complete, so a failed render
// leaves an existing OUT as it was; for "-" the complete file is then copied to standard output.
void WriteOut(TvdDXFImage& G, TSize Size, const std::string& Type, const std::string& Out) {
  if (Out != "-") {
    SaveFileSafelyByName(Out, [&](const std::string& Temp) { WritePicture(G, Size, Type, Temp); });
    return;
  }
  TempFile Temp;
  WritePicture(G, Size, Type, Temp.Name());
  TMemoryStream Bytes;
  Bytes.LoadFromFile(Temp.Name());
  WriteToStdout(
      std::string(static_cast<const char*>(Bytes.Memory()), static_cast<std::size_t>(Bytes.Size())));
}

void SavePicture(TvdDXFImage& G, TSize Size, const std::string& Type, const std::string& Out) {
  try {
    WriteOut(G, Size, Type, Out);
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& E) {
    throw CommandError{E.what(), Out == "-" ? std::string("standard output") : Out};
  }
}

// The picture size: the largest of the drawing's aspect that fits both bounds, the other side
// derived from one bound, or the natural size. A drawing with nothing to show (or all on one line)
// has a side of 0 pixels; it counts as one pixel, so the picture is blank or a thin strip.
TSize TargetSize(int NaturalW, int NaturalH, int W, int H) {
  NaturalW = std::max(NaturalW, 1);
  NaturalH = std::max(NaturalH, 1);
  if (W > 0 && H > 0) {
    if (static_cast<long long>(W) * NaturalH <= static_cast<long long>(H) * NaturalW)
      H = MulDiv(W, NaturalH, NaturalW);
    else
      W = MulDiv(H, NaturalW, NaturalH);
  } else if (W > 0) {
    H = MulDiv(W, NaturalH, NaturalW);
  } else if (H > 0) {
    W = MulDiv(H, NaturalW, NaturalH);
  } else {
    W = NaturalW;
    H = NaturalH;
  }
  return TSize{std::clamp(W, 1, 32767), std::clamp(H, 1, 32767)};
}

// ---------------------------------------------------------------------------------------------
// The command line

struct Options {
  std::vector<std::string> Operands;
  std::string InputFormat;   // dwg, dxf, hpgl, or empty
  std::string OutputFormat;  // png, bmp, ..., or empty
  int Width = 0;             // 0: not given
  int Height = 0;            // 0: not given
  int ColorMode = 0;
  std::vector<std::string> HiddenLayers;
  std::optional<std::array<double, 4>> Window;  // left, bottom, right, top in drawing units
};

int ParseInt(const std::string& Option, const std::string& Value, int Min, int Max) {
  int V = 0;
  const auto Res = std::from_chars(Value.data(), Value.data() + Value.size(), V);
  if (Res.ec != std::errc() || Res.ptr != Value.data() + Value.size() || V < Min || V > Max)
    throw UsageError{Option + " wants a whole number from " + std::to_string(Min) + " to " +
                     std::to_string(Max) + ", not \"" + Value + "\""};
  return V;
}

std::array<double, 4> ParseWindow(const std::string& Value) {
  std::array<double, 4> W{};
  const char* P = Value.data();
  const char* End = P + Value.size();
  for (std::size_t K = 0; K < 4; ++K) {
    const auto Res = std::from_chars(P, End, W[K]);
    const bool Last = K == 3;
    if (Res.ec != std::errc() || !std::isfinite(W[K]) ||
        (Last ? Res.ptr != End : (Res.ptr == End || *Res.ptr != ',')))
      throw UsageError{"--window wants LEFT,BOTTOM,RIGHT,TOP, not \"" + Value + "\""};
    P = Res.ptr + 1;
  }
  if (!(W[0] < W[2] && W[1] < W[3]))
    throw UsageError{"--window wants LEFT below RIGHT and BOTTOM below TOP, not \"" + Value + "\""};
  return W;
}

struct Command {
  const char* Name;
  const char* Synopsis;
  const char* Help;
  std::vector<std::string> ValueOptions;  // options of this command that take a value
  std::size_t Operands;
  int (*Run)(const Options&);
};

std::string FormatFor(const Options& O, const std::string& Out) {
  std::string F = O.OutputFormat;
  if (F.empty() && Out != "-") F = LowerExtension(Out);
  if (F.empty())
    throw UsageError{"no picture format for " + std::string(Out == "-" ? "standard output" : Out) +
                     ": give --format"};
  if (!IsPictureFormat(F))
    throw UsageError{"unsupported picture type ." + F + " for " + Out +
                     " (use png, bmp, jpg, emf, wmf, pdf or svg)"};
  return F == "jpeg" ? "jpg" : F;
}

// Once the output is complete the process may end at once: the system reclaims a drawing faster
// than its destructors would free it record by record (a fifth of a thumbnail's time). Sanitizer
// builds take the long way, so that their leak checks still see everything freed.
void EndWhenDone() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(NORVEL_SANITIZED)
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
#endif
}

int RunInfo(const Options& O) {
  const Drawing D = LoadDrawing(O.Operands[0], O.InputFormat);
  const std::string Json = InfoJson(D);
  WriteToStdout(Json);
  EndWhenDone();
  return 0;
}

int RunRender(const Options& O) {
  const std::string& Out = O.Operands[1];
  const std::string Type = FormatFor(O, Out);
  Drawing D = LoadDrawing(O.Operands[0], O.InputFormat);
  TvdDXFImage& G = *D.Image;
  for (const std::string& Name : O.HiddenLayers) {
    TvdDXFLayer* Layer = D.Converter().FindLayer(Name);
    if (!Layer) throw CommandError{"the drawing has no layer named \"" + Name + "\"", NameOf(O.Operands[0])};
    Layer->FFlags |= 1;
  }
  if (O.Window) {
    // The window takes the place of the extents: it is what fills the picture.
    G.FLeft = (*O.Window)[0];
    G.FBottom = (*O.Window)[1];
    G.FRight = (*O.Window)[2];
    G.FTop = (*O.Window)[3];
    G.CalcPixelsPerUnit();
  }
  G.SetColorMode(static_cast<std::uint8_t>(O.ColorMode));
  SavePicture(G, TargetSize(G.GetWidth(), G.GetHeight(), O.Width, O.Height), Type, Out);
  EndWhenDone();
  return 0;
}

int RunThumbnail(const Options& O) {
  const int Size = ParseInt("SIZE", O.Operands[2], 1, 32767);
  Drawing D = LoadDrawing(O.Operands[0], O.InputFormat);
  TvdDXFImage& G = *D.Image;
  SavePicture(G, TargetSize(G.GetWidth(), G.GetHeight(), Size, Size), "png", O.Operands[1]);
  EndWhenDone();
  return 0;
}

const Command Commands[] = {
    {"info",
     "info [--format dwg|dxf|hpgl] FILE",
     "Prints one JSON object describing the drawing: format, version, entities, block_entities,\n"
     "layers, blocks, ltscale, extents, size (see the manual page).\n",
     {"--format"},
     1,
     RunInfo},
    {"render",
     "render [--width W] [--height H] [--window L,B,R,T] [--color-mode 0|1|2]\n"
     "                     [--hide-layer NAME]... [--format FORMAT]... FILE OUT",
     "Draws the drawing into a picture of its aspect ratio, written by OUT's extension or --format:\n"
     "png, bmp, jpg, emf, wmf, pdf, svg.\n"
     "  --width W, --height H  the picture fits in W x H; one side derived when one is given;\n"
     "                         the drawing's natural size when none is\n"
     "  --window L,B,R,T       draw only this part of the drawing (drawing units)\n"
     "  --color-mode 0|1|2     0 colours, 1 all black, 2 all grey\n"
     "  --hide-layer NAME      leave the layer out (may be repeated)\n"
     "  --format FORMAT        a picture format names OUT's type, a drawing format (dwg, dxf,\n"
     "                         hpgl) FILE's; may be given twice\n",
     {"--width", "--height", "--window", "--color-mode", "--hide-layer", "--format"},
     2,
     RunRender},
    {"thumbnail",
     "thumbnail [--format dwg|dxf|hpgl] FILE OUT SIZE",
     "Writes a PNG of the whole drawing on white, SIZE pixels on its longer side, for file\n"
     "managers. A file that cannot be read gives exit code 1 and writes nothing.\n",
     {"--format"},
     3,
     RunThumbnail},
};

const char* const CommonHelp =
    "FILE - reads standard input, OUT - writes standard output.\n"
    "Exit codes: 0 success, 1 a file that cannot be read or written, 2 wrong usage.\n";

void PrintUsage(std::FILE* To) {
  std::fprintf(To, "usage:");
  for (const Command& C : Commands) std::fprintf(To, " %s %s\n      ", Program, C.Synopsis);
  std::fprintf(To, " %s --help | --version\n", Program);
}

void PrintHelp(const Command& C) {
  std::printf("usage: %s %s\n\n%s\n%s", Program, C.Synopsis, C.Help, CommonHelp);
}

void PrintVersion() {
  std::printf("%s %s\n", Program, NORVEL_VERSION);
}

Options ParseOptions(const Command& C, const std::vector<std::string>& Args) {
  Options O;
  bool OptionsEnd = false;
  for (std::size_t I = 1; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (OptionsEnd || A == "-" || A.size() < 2 || A[0] != '-') {
      O.Operands.push_back(A);
      continue;
    }
    if (A == "--") {
      OptionsEnd = true;
      continue;
    }
    // --name=value and --name value alike.
    std::string Name = A, Value;
    bool HaveValue = false;
    if (const std::size_t Eq = A.find('='); Eq != std::string::npos) {
      Name = A.substr(0, Eq);
      Value = A.substr(Eq + 1);
      HaveValue = true;
    }
    if (std::find(C.ValueOptions.begin(), C.ValueOptions.end(), Name) == C.ValueOptions.end())
      throw UsageError{"unknown option " + Name};
    if (!HaveValue) {
      if (I + 1 >= Args.size()) throw UsageError{Name + " wants a value"};
      Value = Args[++I];
    }
    if (Name == "--width") {
      O.Width = ParseInt(Name, Value, 1, 32767);
    } else if (Name == "--height") {
      O.Height = ParseInt(Name, Value, 1, 32767);
    } else if (Name == "--color-mode") {
      O.ColorMode = ParseInt(Name, Value, 0, 2);
    } else if (Name == "--hide-layer") {
      O.HiddenLayers.push_back(Value);
    } else if (Name == "--window") {
      O.Window = ParseWindow(Value);
    } else if (Name == "--format") {
      std::string F = Value;
      for (char& Ch : F) Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
      if (IsDrawingFormat(F) && O.InputFormat.empty())
        O.InputFormat = F;
      else if (IsPictureFormat(F) && C.Run == RunRender && O.OutputFormat.empty())
        O.OutputFormat = F;
      else
        throw UsageError{"unexpected --format " + Value};
    }
  }
  if (O.Operands.size() != C.Operands)
    throw UsageError{std::string(O.Operands.size() < C.Operands ? "missing" : "too many") + " operands"};
  return O;
}

// One line: the reader's message, naming the file when it does not already.
std::string OneLine(std::string Message, const std::string& File) {
  for (char& Ch : Message)
    if (Ch == '\n' || Ch == '\r') Ch = ' ';
  if (!File.empty() && Message.find(File) == std::string::npos) Message = File + ": " + Message;
  return Message;
}

// The toolkit's own notes (a missing runtime folder, font fallbacks) are not the user's concern;
// its errors still reach standard error, on one line like ours.
void ToolkitMessage(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
  if (Type != QtCriticalMsg && Type != QtFatalMsg) return;
  std::fprintf(stderr, "%s: %s\n", Program, OneLine(Message.toStdString(), {}).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(ToolkitMessage);
  // Nothing here is shown on a screen: without a display connection the pictures do not depend on
  // the screen's resolution, and a thumbnailer in a sandbox that hides the display still works.
  const char* Platform = std::getenv("QT_QPA_PLATFORM");
  if (!Platform || !*Platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::vector<std::string> Args(argv + 1, argv + argc);
  if (Args.empty()) {
    PrintUsage(stderr);
    return 2;
  }
  if (Args[0] == "--help" || Args[0] == "-h") {
    PrintUsage(stdout);
    std::printf("\n%s\nRun '%s COMMAND --help' for a command's options, 'man %s' for all.\n", CommonHelp,
                Program, Program);
    return 0;
  }
  if (Args[0] == "--version") {
    PrintVersion();
    return 0;
  }
  const Command* C = nullptr;
  for (const Command& K : Commands)
    if (Args[0] == K.Name) C = &K;
  if (!C) {
    std::fprintf(stderr, "%s: unknown command \"%s\"; try '%s --help'\n", Program, Args[0].c_str(), Program);
    return 2;
  }
  // --help and --version win over everything else on the line (before a "--").
  for (std::size_t I = 1; I < Args.size() && Args[I] != "--"; ++I) {
    if (Args[I] == "--help" || Args[I] == "-h") {
      PrintHelp(*C);
      return 0;
    }
    if (Args[I] == "--version") {
      PrintVersion();
      return 0;
    }
  }
  Options O;
  try {
    O = ParseOptions(*C, Args);
  } catch (const UsageError& E) {
    std::fprintf(stderr, "%s %s: %s; try '%s %s --help'\n", Program, C->Name, E.Message.c_str(), Program,
                 C->Name);
    return 2;
  }
  try {
    return C->Run(O);
  } catch (const UsageError& E) {
    std::fprintf(stderr, "%s %s: %s; try '%s %s --help'\n", Program, C->Name, E.Message.c_str(), Program,
                 C->Name);
    return 2;
  } catch (const CommandError& E) {
    std::fprintf(stderr, "%s: %s\n", Program, OneLine(E.Message, E.File).c_str());
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s: %s\n", Program, OneLine(E.what(), NameOf(O.Operands[0])).c_str());
  }
  return 1;
}
