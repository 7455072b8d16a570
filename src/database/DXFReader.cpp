// The DXF text reader: the pair reader and value conversions of the converter, and the three
// routines by which every entity reads its own record and children.
#include "database/DXFReader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>

#include "database/Converter.h"
#include "database/DXFConv.h"
#include "database/Extrusion.h"
#include "platform/Exceptions.h"

namespace dxfreader {

bool ParseInt(std::string_view Text, std::int32_t& Value) {
  std::size_t I = 0;
  const std::size_t N = Text.size();
  while (I < N && Text[I] == ' ') ++I;
  bool Negative = false;
  if (I < N && (Text[I] == '-' || Text[I] == '+')) {
    Negative = Text[I] == '-';
    ++I;
  }
  bool Hex = false;
  if (I < N && (Text[I] == '$' || Text[I] == 'x' || Text[I] == 'X')) {
    Hex = true;
    ++I;
  } else if (I + 1 < N && Text[I] == '0' && (Text[I + 1] == 'x' || Text[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  if (I >= N) return false;
  std::uint32_t Result = 0;
  if (Hex) {
    for (; I < N; ++I) {
      const char C = Text[I];
      unsigned Digit;
      if (C >= '0' && C <= '9')
        Digit = static_cast<unsigned>(C - '0');
      else if (C >= 'a' && C <= 'f')
        Digit = static_cast<unsigned>(C - 'a' + 10);
      else if (C >= 'A' && C <= 'F')
        Digit = static_cast<unsigned>(C - 'A' + 10);
      else
        return false;
      if (Result > 0x0FFFFFFFu) return false;
      Result = (Result << 4) | Digit;
    }
    // Hexadecimal codes may use all 32 bits; they are taken as the signed value of that pattern.
    const std::uint32_t Bits = Negative ? 0u - Result : Result;
    Value = static_cast<std::int32_t>(Bits);
    return true;
  }
  const std::uint32_t Limit = Negative ? 2147483648u : 2147483647u;
  for (; I < N; ++I) {
    const char C = Text[I];
    if (C < '0' || C > '9') return false;
    const unsigned Digit = static_cast<unsigned>(C - '0');
    if (Result > (Limit - Digit) / 10) return false;
    Result = Result * 10 + Digit;
  }
  Value = Negative ? static_cast<std::int32_t>(0u - Result) : static_cast<std::int32_t>(Result);
  return true;
}

bool ParseFloat(std::string_view Text, double& Value) {
  std::size_t Begin = 0;
  std::size_t End = Text.size();
  while (Begin < End && Text[Begin] == ' ') ++Begin;
  while (End > Begin && Text[End - 1] == ' ') --End;
  bool Negative = false;
  if (Begin < End && (Text[Begin] == '-' || Text[Begin] == '+')) {
    Negative = Text[Begin] == '-';
    ++Begin;
  }
  // Only digits and a point may start the number: no second sign, no "inf" or "nan".
  if (Begin >= End || !((Text[Begin] >= '0' && Text[Begin] <= '9') || Text[Begin] == '.')) return false;
  const char* First = Text.data() + Begin;
  const char* Last = Text.data() + End;
  double Result = 0;
  const auto [Ptr, Ec] = std::from_chars(First, Last, Result, std::chars_format::general);
  if (Ptr != Last) return false;
  if (Ec == std::errc::result_out_of_range) {
    // Too large fails; too small is zero. The exponent's sign tells which.
    const std::string_view Rest(First, static_cast<std::size_t>(Last - First));
    const std::size_t E = Rest.find_first_of("eE");
    if (E == std::string_view::npos || E + 1 >= Rest.size() || Rest[E + 1] != '-') return false;
    Result = 0;
  } else if (Ec != std::errc()) {
    return false;
  }
  Value = Negative ? -Result : Result;
  return true;
}

}  // namespace dxfreader

namespace {

// Records nested deeper than this end the load: real drawings nest a handful of levels, and
// unbounded recursion would exhaust the stack on a crafted file.
constexpr int MaxNesting = 256;
thread_local int Nesting = 0;

class NestingGuard {
 public:
  NestingGuard() {
    if (Nesting >= MaxNesting) throw Exception("records nested too deeply");
    ++Nesting;
  }
  ~NestingGuard() { --Nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// True when P points into Text (its end included).
bool PointsInto(const std::string& Text, const char* P) {
  const auto Begin = reinterpret_cast<std::uintptr_t>(Text.data());
  const auto At = reinterpret_cast<std::uintptr_t>(P);
  return P != nullptr && At >= Begin && At <= Begin + Text.size();
}

// Raises an error of the same kind as E with a new message.
[[noreturn]] void RaiseAgain(const Exception& E, const std::string& Message) {
  if (dynamic_cast<const EConvertError*>(&E)) throw EConvertError(Message);
  if (dynamic_cast<const EListError*>(&E)) throw EListError(Message);
  if (dynamic_cast<const EInvalidCast*>(&E)) throw EInvalidCast(Message);
  if (dynamic_cast<const EInvalidGraphic*>(&E)) throw EInvalidGraphic(Message);
  if (dynamic_cast<const EInvalidOp*>(&E)) throw EInvalidOp(Message);
  if (dynamic_cast<const EStreamError*>(&E)) throw EStreamError(Message);
  throw Exception(Message);
}

// The line at Pos, without its terminator; Pos moves past it (ScanLine).
std::string_view NextLine(const char*& Pos, const char* End) {
  const char* Start = Pos;
  const std::size_t Length = ScanLine(Pos, End);
  return std::string_view(Start, Length);
}

// Blanks and up to nine decimal digits, nothing else: the common group code line.
bool ShortCode(std::string_view Line, int& Code) {
  std::size_t I = 0;
  while (I < Line.size() && Line[I] == ' ') ++I;
  if (I == Line.size() || Line.size() - I > 9) return false;
  int Value = 0;
  for (; I < Line.size(); ++I) {
    const unsigned Digit = static_cast<unsigned char>(Line[I]) - static_cast<unsigned>('0');
    if (Digit > 9) return false;
    Value = Value * 10 + static_cast<int>(Digit);
  }
  Code = Value;
  return true;
}

// A read error passes through every level. A record whose own properties were read completely
// is still offered to its parent on the way, with the children it accepted: so the sections keep
// the entities read before the error, as their slots in the converter promise.
void KeepAfterError(TvdDXFEntity& Parent, std::unique_ptr<TvdDXFEntity>& Child, TvdDXFConverter& Converter) {
  TvdDXFEntity* Raw = Child.get();
  if (Raw->FTextEnd == nullptr || Raw->Is(TvdDXFSeqend::Class())) return;
  try {
    if (Parent.AddEntity(Child)) Converter.EntityLoaded(Raw);
  } catch (...) {
    // The first error is the one reported.
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Converter: pairs and values

void TvdDXFConverter::ReadPair() {
  FPairStart = FPos;
  bool Before = FPos < FTextEnd;
  const std::string_view CodeLine = NextLine(FPos, FTextEnd);
  if (Before) ++FLineNo;
  if (FPos < FTextEnd) {
    // Nearly every code line is a few digits, perhaps right-aligned: read those in place. Anything
    // else goes through the full conversion, with the line as the current value for the message.
    if (!ShortCode(CodeLine, FCode)) {
      FValue.assign(CodeLine);
      FCode = ValueInt();
    }
  }
  Before = FPos < FTextEnd;
  FValue.assign(NextLine(FPos, FTextEnd));
  if (Before) ++FLineNo;
  // The pair holding the text's last line, and every read after it, is the end marker: each level
  // of reading ends here whether or not the file closes its sections.
  if (FPos >= FTextEnd) {
    FCode = 0;
    FValue.assign("SEQEND");
  }
}

std::int32_t TvdDXFConverter::ValueInt() const {
  std::int32_t Value = 0;
  if (!dxfreader::ParseInt(FValue, Value))
    throw EConvertError("'" + FValue + "' is not a valid integer value");
  return Value;
}

double TvdDXFConverter::ValueFloat() const {
  double Value = 0;
  if (!dxfreader::ParseFloat(FValue, Value))
    throw EConvertError("'" + FValue + "' is not a valid floating point value");
  return Value;
}

TColor TvdDXFConverter::ValueColor() const {
  return ACIColor(ValueInt());
}

void TvdDXFConverter::ReadZ(TPoint3F& P) const {
  P.Z = static_cast<float>(ValueFloat());
}

void TvdDXFConverter::StartReading() {
  const char* Begin = FSource.data();
  FPos = Begin;
  FPairStart = Begin;
  FTextEnd = Begin + FSource.size();
  FLineNo = 0;
  if (FValue.capacity() < 63) FValue.reserve(63);
}

void TvdDXFConverter::ReadDXF() {
  StartReading();
  FValue.clear();
  Notify(OnStart);
  try {
    if (std::string_view(FSource).starts_with(dxfreader::BinarySentinel)) {
      ReadLine(FValue, FPos, FTextEnd);
      FLineNo = 1;
      throw EConvertError("binary DXF is not read, only DXF text");
    }
    FMain->Read(*this);
  } catch (const Exception& E) {
    RaiseAgain(E, "DXF read error on line " + std::to_string(FLineNo) + ": " + FValue + "\r\n" + E.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Entity: one record, its properties, its children

void TvdDXFEntity::Read(TvdDXFConverter& Converter) {
  const NestingGuard Guard;
  FTextStart = Converter.FPairStart;
  ReadProperties(Converter);
  FTextEnd = Converter.FPairStart;
  // An abort in the middle of this record replaced the text: the start position belongs to the
  // old text, so the record keeps no name positions.
  if (!PointsInto(Converter.FSource, FTextStart) || !PointsInto(Converter.FSource, FTextEnd)) {
    FTextStart = nullptr;
    FTextEnd = nullptr;
  }
  Converter.Notify(Converter.OnProgress);
  if (FHasChildren) ReadChildren(Converter);
}

void TvdDXFEntity::ReadProperties(TvdDXFConverter& Converter) {
  ++Converter.FModelCount;
  for (;;) {
    Converter.ReadPair();
    switch (Converter.FCode) {
      case 0:
        // The pair names the next record; it stays in FValue for the caller.
        return;
      case 66:
        FHasChildren = Converter.ValueInt() != 0;
        break;
      case 67:
        if (Converter.ValueInt() != 0) {
          FPaperSpace = true;
          --Converter.FModelCount;
          ++Converter.FPaperCount;
        }
        break;
      default:
        ReadProperty(Converter);
        break;
    }
  }
}

void TvdDXFEntity::ReadChildren(TvdDXFConverter& Converter) {
  for (;;) {
    // EOF closes the drawing: whatever a writer left behind it is not read (and cannot fail the
    // load).
    if (Converter.FValue == "EOF") Converter.FTextEnd = Converter.FPos;
    // The reader's own end marker ends the sequence whatever class the factory gives it, so that a
    // load never loops at the end of its text.
    const bool AtEndMarker = Converter.FPos >= Converter.FTextEnd && Converter.FValue == "SEQEND";
    std::unique_ptr<TvdDXFEntity> Child = Converter.CreateEntity(Converter.FValue);
    TvdDXFEntity* Raw = Child.get();
    try {
      Raw->Read(Converter);
    } catch (...) {
      KeepAfterError(*this, Child, Converter);
      throw;
    }
    const bool IsEnd = AtEndMarker || Raw->Is(TvdDXFSeqend::Class());
    // A refused child (an end marker, a record the parent does not keep) is destroyed here.
    if (AddEntity(Child)) Converter.EntityLoaded(Raw);
    if (IsEnd) return;
  }
}
