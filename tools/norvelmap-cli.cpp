// norvelmap-cli: the engine without a window, for batch work and tests.
//
//   norvelmap-cli info FILE     one JSON object describing the drawing
//   norvelmap-cli render FILE OUT [--width W] [--height H] [--color-mode 0|1|2] [--hide-layer NAME]...
//
// Each command loads the drawing through LoadDrawing, which picks the picture class registered for
// the file's extension, and then works on the loaded graphic and its database.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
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

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: norvelmap-cli info FILE\n"
               "       norvelmap-cli render FILE OUT [--width W] [--height H] [--color-mode 0|1|2] "
               "[--hide-layer NAME]...\n");
  return 2;
}

// A failure that ends the command with exit code 1 and its message on stderr.
struct CommandError {
  std::string Message;
};

std::string LowerExtension(const std::string& Path) {
  const std::size_t Slash = Path.find_last_of('/');
  const std::size_t Dot = Path.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
  std::string Ext = Path.substr(Dot + 1);
  for (char& C : Ext) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Ext;
}

// A loaded drawing: its format name, the DWG version string when there is one, and the graphic
// that read it (which holds the database).
struct Drawing {
  std::string Format;
  std::optional<std::string> Version;
  std::unique_ptr<TGraphic> Graphic;
  TvdDXFImage* Image = nullptr;  // the graphic as a drawing graphic
  TvdDXFConverter& Converter() const { return *Image->FConverter; }
};

std::string FormatOfExtension(const std::string& Ext) {
  if (Ext == "dxf" || Ext == "dwg") return Ext;
  if (Ext == "hgl" || Ext == "plt" || Ext == "hg" || Ext == "hpg" || Ext == "plo") return "hpgl";
  return Ext;
}

// The picture class registered for the extension reads the file. The DWG version is the file's
// version string (its first six bytes, up to a zero byte).
Drawing LoadDrawing(const std::string& Path) {
  RegisterDrawingFormats();
  const std::string Ext = LowerExtension(Path);
  const TFileFormat* Format = Ext.empty() ? nullptr : TPicture::FindFileFormat(Ext);
  if (!Format) throw CommandError{"unsupported file type: " + Path};
  Drawing D;
  D.Format = FormatOfExtension(Ext);
  D.Graphic = Format->Factory();
  D.Image = dynamic_cast<TvdDXFImage*>(D.Graphic.get());
  if (!D.Image) throw CommandError{"not a drawing: " + Path};
  if (D.Format == "dwg") {
    TFileStream Stream(Path, fmOpenRead | fmShareDenyNone);
    char Head[6] = {};
    const std::size_t Got = Stream.Read(Head, sizeof Head);
    D.Version = std::string(Head, strnlen(Head, Got));
  }
  D.Graphic->LoadFromFile(Path);
  return D;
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

int Info(const std::string& Path) {
  Drawing D = LoadDrawing(Path);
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
  Out += "}\n";
  std::fputs(Out.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Rendering

struct RenderOptions {
  std::string In;
  std::string Out;
  int Width = 0;   // 0: not given
  int Height = 0;  // 0: not given
  int ColorMode = 0;
  std::vector<std::string> HiddenLayers;
};

int ParseInt(const std::string& Option, const std::string& Value, int Min, int Max) {
  int V = 0;
  const auto Res = std::from_chars(Value.data(), Value.data() + Value.size(), V);
  if (Res.ec != std::errc() || Res.ptr != Value.data() + Value.size() || V < Min || V > Max)
    throw CommandError{Option + " wants a whole number from " + std::to_string(Min) + " to " +
                       std::to_string(Max) + ", not \"" + Value + "\""};
  return V;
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

int Render(const RenderOptions& O) {
  const std::string OutExt = LowerExtension(O.Out);
  if (OutExt != "png" && OutExt != "bmp" && OutExt != "jpg" && OutExt != "jpeg" && OutExt != "pdf" &&
      OutExt != "svg" && OutExt != "emf" && OutExt != "wmf")
    throw CommandError{"unsupported output type: " + O.Out +
                       " (use .png, .bmp, .jpg, .emf, .wmf, .pdf or .svg)"};

  Drawing D = LoadDrawing(O.In);
  TvdDXFImage& G = *D.Image;
  for (const std::string& Name : O.HiddenLayers) {
    TvdDXFLayer* Layer = D.Converter().FindLayer(Name);
    if (!Layer) throw CommandError{"the drawing has no layer named \"" + Name + "\""};
    Layer->FFlags |= 1;
  }
  G.SetColorMode(static_cast<std::uint8_t>(O.ColorMode));
  const TSize Size = TargetSize(G.GetWidth(), G.GetHeight(), O.Width, O.Height);

  // Every picture goes to a temporary file that replaces OUT only once complete, so a failed
  // render leaves an existing OUT as it was.
  if (OutExt == "pdf") {
    SaveFileSafelyByName(O.Out, [&](const std::string& Temp) { DrawToPdf(G, Temp, Size.cx, Size.cy); });
  } else if (OutExt == "svg") {
    SaveFileSafelyByName(O.Out, [&](const std::string& Temp) { DrawToSvg(G, Temp, Size.cx, Size.cy); });
  } else if (OutExt == "emf" || OutExt == "wmf") {
    TMetafile Metafile;
    Metafile.SetWidth(Size.cx);
    Metafile.SetHeight(Size.cy);
    {
      TMetafileCanvas Canvas(Metafile);
      G.Draw(Canvas, Rect(0, 0, Size.cx, Size.cy));
      Canvas.Close();
    }
    // A name ending in .wmf is written as a placeable Windows metafile.
    Metafile.SaveToFile(O.Out);
  } else {
    std::unique_ptr<TBitmap> Bitmap = DrawToBitmap(G, Size.cx, Size.cy, OutExt == "bmp" ? pf16bit : pf24bit);
    if (OutExt == "bmp") {
      Bitmap->SaveToFile(O.Out);
    } else if (OutExt == "png") {
      TPngImage Png;
      Png.Assign(*Bitmap);
      Png.SaveToFile(O.Out);
    } else {
      TJPEGImage Jpeg;
      Jpeg.CompressionQuality = 90;
      Jpeg.ProgressiveEncoding = false;
      Jpeg.Assign(*Bitmap);
      Jpeg.SaveToFile(O.Out);
    }
  }
  return 0;
}

int RenderCommand(const std::vector<std::string>& Args) {
  if (Args.size() < 3) return Usage();
  RenderOptions O;
  O.In = Args[1];
  O.Out = Args[2];
  for (std::size_t I = 3; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (I + 1 >= Args.size()) {
      if (A == "--width" || A == "--height" || A == "--color-mode" || A == "--hide-layer")
        throw CommandError{A + " wants a value"};
      return Usage();
    }
    const std::string& V = Args[++I];
    if (A == "--width")
      O.Width = ParseInt(A, V, 1, 32767);
    else if (A == "--height")
      O.Height = ParseInt(A, V, 1, 32767);
    else if (A == "--color-mode")
      O.ColorMode = ParseInt(A, V, 0, 2);
    else if (A == "--hide-layer")
      O.HiddenLayers.push_back(V);
    else
      return Usage();
  }
  return Render(O);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::vector<std::string> Args(argv + 1, argv + argc);
  try {
    if (Args[0] == "info" && Args.size() == 2) return Info(Args[1]);
    if (Args[0] == "info") return Usage();
    if (Args[0] == "render") return RenderCommand(Args);
    return Usage();
  } catch (const CommandError& E) {
    std::fprintf(stderr, "%s\n", E.Message.c_str());
  } catch (const std::exception& E) {
    // Read errors of every reader end here with their own message.
    std::fprintf(stderr, "%s\n", E.what());
  }
  return 1;
}
