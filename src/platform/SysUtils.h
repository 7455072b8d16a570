#pragma once
// Small numeric and text helpers of the platform.
#include <cstdint>
#include <string>
#include <string_view>

// a × b / c computed in 64 bits, rounded half away from zero; -1 when c is 0 or the result does
// not fit 32 bits.
int MulDiv(int a, int b, int c);

// Converts bytes of a code page (1251, 866, 1252, or 65001 for UTF-8) to UTF-8. Bytes the code page
// does not define become U+FFFD. An unknown code page raises EConvertError.
std::string CodePageToUtf8(std::string_view bytes, int codePage);
std::u16string CodePageToUtf16(std::string_view bytes, int codePage);
// Upper case of text in code page 1251: ASCII letters, the Cyrillic alphabet and the letters of its
// neighbours (Ukrainian, Belarusian, Serbian, Macedonian); other bytes stay as they are.
std::string UpperCase1251(std::string s);
// Upper case of the ASCII letters; other bytes stay as they are.
std::string UpperCaseAscii(std::string s);
// True for the single-byte pages CodePageToUtf8 reads besides 65001 (the ANSI and DOS pages).
bool IsSingleByteCodePage(int codePage);
// UTF-8 as it is, where a byte that starts no valid sequence is taken as the Latin-1 character of
// that value.
std::string LenientUtf8(std::string_view bytes);
// The reverse; characters the code page lacks become '?'.
std::string Utf8ToCodePage(std::string_view utf8, int codePage);
// Appends code point c (up to U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The code page of the drawing texts for a font character set: OEM_CHARSET → 866, ANSI_CHARSET →
// 1252, anything else (the default and the Russian set) → 1251, the code page of the program's
// user interface. SYMBOL_CHARSET → 0: bytes map to the symbol font's own glyphs (SymbolToUtf8).
int CharsetCodePage(std::uint8_t charset);
// Bytes of the symbol font (such as 0xC6, the diameter sign) as the Unicode characters they show.
std::string SymbolToUtf8(std::string_view bytes);
// Text bytes of a font with the given character set, as UTF-8 ready for a canvas.
std::string TextToUtf8(std::string_view bytes, std::uint8_t charset);

// Lets the application handle the events waiting for it (repaints, input), as a long load does
// before each progress report. Does nothing when no application object runs, nor when it last ran
// less than ProcessMessagesInterval milliseconds ago, so a load of many small records stays fast.
constexpr int ProcessMessagesInterval = 50;
void ProcessMessages();

// The folder for temporary files ($TMPDIR, else /tmp).
std::string TempDirectory();
// Creates a new empty file <TempDirectory>/<prefix><unique><suffix> that did not exist before (no
// other process can have made it) and returns its path. EFCreateError when it cannot.
std::string CreateTempFile(const std::string& prefix, const std::string& suffix = "");
// Removes a file; false when there was none or it could not be removed.
bool DeleteFile(const std::string& fileName);
