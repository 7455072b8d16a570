#pragma once
// The DXF text reader. Its number conversions are declared here; its other two parts are defined
// in DXFReader.cpp beside them: the converter's pair reader (StartReading, ReadPair, the Value
// conversions, ReadDXF: Converter.h) and every entity's reading of its record and children (Read,
// ReadProperties, ReadChildren: DXFConv.h). The conversions never consult the process locale: '.'
// is the only decimal separator, whatever the user's settings say.
#include <cstdint>
#include <string_view>

namespace dxfreader {

// The platform's integer conversion: leading blanks, an optional sign, decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X". Nothing may follow the digits, trailing
// blanks included. Values outside 32 bits fail (hexadecimal ones may use all 32 bits and wrap).
// Returns false when the text is not such a number.
bool ParseInt(std::string_view Text, std::int32_t& Value);

// A decimal floating-point number: blanks around it, an optional sign, digits with an optional
// '.' part and an optional exponent. Magnitudes beyond the double range fail; values too small for
// it become zero. Returns false when the text is not such a number.
bool ParseFloat(std::string_view Text, double& Value);

// The first eighteen bytes of a DXF file in its binary form.
inline constexpr std::string_view BinarySentinel = "AutoCAD Binary DXF";

}  // namespace dxfreader
