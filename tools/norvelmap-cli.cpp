// norvelmap-cli: the engine without a window, for batch work and tests.
//
//   norvelmap-cli info FILE     one JSON object describing the drawing
//
// Each command loads the drawing through LoadDrawing, which picks the reader by the file's
// extension, and then works on the loaded database.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "database/DXFConv.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "entities/Register.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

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

std::string ReadWholeFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw CommandError{"cannot open " + Path};
  std::ostringstream Bytes;
  Bytes << In.rdbuf();
  if (In.bad()) throw CommandError{"cannot read " + Path};
  return std::move(Bytes).str();
}

std::string LowerExtension(const std::string& Path) {
  const std::size_t Slash = Path.find_last_of('/');
  const std::size_t Dot = Path.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
  std::string Ext = Path.substr(Dot + 1);
  for (char& C : Ext) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Ext;
}

// A loaded drawing: which reader read it, the DWG version string when there is one, and the
// database (one reference held).
struct Drawing {
  std::string Format;
  std::optional<std::string> Version;
  TvdConverterPtr Converter;
};

Drawing LoadDXFDrawing(const std::string& Path) {
  RegisterEntityClasses();
  Drawing D;
  D.Format = "dxf";
  D.Converter.reset(TvdDXFConverter::NewConverter());
  D.Converter->FSource = ReadWholeFile(Path);
  D.Converter->LoadDXF();
  return D;
}

// DWG: the reader fills a DWG converter from the file's stream and runs the post-load pass. The
// version is the file's version string (its first six bytes, up to a zero byte).
Drawing LoadDWGDrawing(const std::string& Path) {
  RegisterEntityClasses();
  Drawing D;
  D.Format = "dwg";
  D.Converter.reset(TvdDXFConverter::NewConverter<TvdDWGConverter>());
  TFileStream Stream(Path, fmOpenRead | fmShareDenyNone);
  char Head[6] = {};
  const std::size_t Got = Stream.Read(Head, sizeof Head);
  D.Version = std::string(Head, strnlen(Head, Got));
  Stream.SetPosition(0);
  TdwgReader Reader(*D.Converter, Stream);
  Reader.ReadDrawing();
  return D;
}

Drawing LoadDrawing(const std::string& Path) {
  const std::string Ext = LowerExtension(Path);
  if (Ext == "dxf") return LoadDXFDrawing(Path);
  if (Ext == "dwg") return LoadDWGDrawing(Path);
  throw CommandError{"unsupported file type: " + Path};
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
  TvdDXFConverter& C = *D.Converter;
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
  Out += "}\n";
  std::fputs(Out.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::vector<std::string> Args(argv + 1, argv + argc);
  try {
    if (Args[0] == "info" && Args.size() == 2) return Info(Args[1]);
    if (Args[0] == "info") return Usage();
    std::fprintf(stderr, "norvelmap-cli: %s is not available yet\n", Args[0].c_str());
    return 1;
  } catch (const CommandError& E) {
    std::fprintf(stderr, "%s\n", E.Message.c_str());
  } catch (const std::exception& E) {
    // Read errors of every reader end here with their own message.
    std::fprintf(stderr, "%s\n", E.what());
  }
  return 1;
}
