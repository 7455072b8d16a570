// Text metrics: fixed metrics installed for a scope, the real fonts' extents and heights, and stand-in
// faces measuring like their originals.
#include <gtest/gtest.h>

#include "platform/TextMetrics.h"

namespace {

TLogFont Font(const char* face, int height, int width = 0) {
  TLogFont f;
  f.SetFaceName(face);
  f.Height = height;
  f.Width = width;
  return f;
}

}  // namespace

TEST(TextMetricsTest, FixedMetricsAreInstalledForAScopeOnly) {
  const TLogFont f = Font("Arial", -20);
  {
    TScopedTextMetrics fixed(std::make_shared<TFixedTextMetrics>(8, 13));
    EXPECT_EQ(TextMetrics().TextExtent(f, "abc"), (TSize{24, 13}));
    // Characters, not bytes: two Cyrillic letters in UTF-8 are four bytes.
    EXPECT_EQ(TextMetrics().TextExtent(f, "\xD0\x96\xD0\xB6"), (TSize{16, 13}));
    EXPECT_EQ(TextMetrics().TextExtent(f, ""), (TSize{0, 13}));
    {
      TScopedTextMetrics inner(std::make_shared<TFixedTextMetrics>(1, 1));
      EXPECT_EQ(TextMetrics().LineHeight(f), 1);
    }
    EXPECT_EQ(TextMetrics().LineHeight(f), 13);
  }
  EXPECT_NE(dynamic_cast<const TQtTextMetrics*>(&TextMetrics()), nullptr);
}

TEST(TextMetricsTest, RealFontsGivePlausibleExtents) {
  const TTextMetrics& m = TextMetrics();
  const TSize hello = m.TextExtent(Font("Arial", -20), "Hello");
  // An Arial-compatible face at 20 pixels em: about 0.5 em per letter, cell about 1.15 em.
  EXPECT_GT(hello.cx, 35);
  EXPECT_LT(hello.cx, 70);
  EXPECT_GE(hello.cy, 21);
  EXPECT_LE(hello.cy, 25);
  // A longer text is wider; a bigger font is bigger.
  EXPECT_GT(m.TextExtent(Font("Arial", -20), "Hello, world").cx, hello.cx);
  EXPECT_GT(m.TextExtent(Font("Arial", -40), "Hello").cx, hello.cx);
  // Cyrillic text in the stand-in faces has real glyphs, not zero-width boxes.
  EXPECT_GT(m.TextExtent(Font("Arial", -20), "\xD0\x9D\xD0\xBE\xD1\x80\xD0\xB2\xD0\xB5\xD0\xBB").cx, 40);
}

TEST(TextMetricsTest, PositiveHeightIsTheCellHeight) {
  for (int cell : {16, 40, 160}) {
    const int got = TextMetrics().LineHeight(Font("Arial", cell));
    EXPECT_NEAR(got, cell, 1 + cell / 50) << cell;
  }
}

TEST(TextMetricsTest, WidthSetsTheAverageCharacterWidth) {
  // A run of mixed letters measures close to count × average width.
  const std::string text = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const TSize narrow = TextMetrics().TextExtent(Font("Arial", 160, 32), text);
  const TSize wide = TextMetrics().TextExtent(Font("Arial", 160, 96), text);
  EXPECT_NEAR(static_cast<double>(wide.cx) / narrow.cx, 3.0, 0.2);
  EXPECT_EQ(narrow.cy, wide.cy);
  // Arial's own average width is 904/2048 em and its cell 2288/2048 em, so at a cell of 160 pixels
  // a width of 63 is the face's natural width: the text measures as with width 0.
  const TSize natural = TextMetrics().TextExtent(Font("Arial", 160, 0), text);
  const TSize asSet = TextMetrics().TextExtent(Font("Arial", 160, 63), text);
  EXPECT_NEAR(static_cast<double>(asSet.cx) / natural.cx, 1.0, 0.03);
}

TEST(TextMetricsTest, StandInFacesMeasureLikeTheirOriginals) {
  const TTextMetrics& m = TextMetrics();
  EXPECT_EQ(SubstituteFaceName("ARIAL"), "Liberation Sans");
  EXPECT_EQ(SubstituteFaceName("Times New Roman"), "Liberation Serif");
  EXPECT_EQ(SubstituteFaceName("Courier New"), "Liberation Mono");
  EXPECT_EQ(m.TextExtent(Font("Arial", -30), "Map"), m.TextExtent(Font("Liberation Sans", -30), "Map"));
  // A fixed-pitch face: every character the same advance.
  EXPECT_EQ(m.TextExtent(Font("Courier New", -30), "iiii"), m.TextExtent(Font("Courier New", -30), "WWWW"));
  EXPECT_FALSE(m.EnumFaceSizes("Arial").empty());
  for (const TSize s : m.EnumFaceSizes("Arial")) {
    // Every style of an Arial-compatible face averages about 0.44 em per character.
    EXPECT_EQ(s.cy, 16);
    EXPECT_NEAR(s.cx, 7, 1);
  }
  EXPECT_TRUE(m.EnumFaceSizes("No Such Face Anywhere").empty());
  EXPECT_TRUE(m.EnumFaceSizes("").empty());
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

namespace {

// Whether the upper halves of the vector registers are in use, where the processor can tell
// (XGETBV with ECX = 1); false otherwise.
bool UpperVectorStateInUse() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & 4)) return false;
  unsigned lo = 0, hi = 0;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
  return (lo & 4) != 0;
}

}  // namespace

// Measuring a character the font lacks goes through the toolkit's fallback to another face, which
// can leave the vector registers' upper halves in use and every later SSE instruction of the
// program several times slower; the measuring leaves them clear.
TEST(TextMetricsTest, MeasuringLeavesTheVectorRegistersClear) {
  const TTextMetrics& m = TextMetrics();
  for (const char* text : {"\xE2\x88\x85"
                           "45,6",
                           "\xE2\x8C\x80", "\xE2\x98\x83 \xF0\x9F\x98\x80", "Hello"}) {
    m.TextExtent(Font("Arial", -160, 64), text);
    EXPECT_FALSE(UpperVectorStateInUse()) << text;
    m.LineHeight(Font("Symbol", -20));
    EXPECT_FALSE(UpperVectorStateInUse()) << text;
  }
}
#endif
