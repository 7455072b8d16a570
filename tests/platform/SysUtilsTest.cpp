// Rounded muldiv, code page conversions with known Cyrillic and Western texts, font character sets,
// temporary files, and the event loop pump's interval.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "platform/Exceptions.h"
#include "platform/Graphics.h"
#include "platform/QtSupport.h"
#include "platform/SysUtils.h"

TEST(MulDivTest, RoundsHalvesAwayFromZero) {
  struct Case {
    int A, B, C, Want;
  } cases[] = {
      {1, 1, 2, 1},
      {3, 1, 2, 2},
      {5, 1, 2, 3},
      {-5, 1, 2, -3},
      {5, -1, 2, -3},
      {5, 1, -2, -3},
      {-5, -1, -2, -3},
      {2, 3, 4, 2},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {-2, 1, 3, -1},
      {7, 100, 0, -1},
      {INT_MAX, 2, 1, -1},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {65536, 65536, 65536, 65536},
      {50, 100, 100, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.Want) << c.A << "*" << c.B << "/" << c.C;
}

TEST(CodePageTest, CyrillicBytesOf1251And866BecomeTheSameText) {
  // "Норвел" in both code pages.
  const std::string cp1251 = "\xCD\xEE\xF0\xE2\xE5\xEB";
  const std::string cp866 = "\x8D\xAE\xE0\xA2\xA5\xAB";
  const std::string utf8 = "\xD0\x9D\xD0\xBE\xD1\x80\xD0\xB2\xD0\xB5\xD0\xBB";
  EXPECT_EQ(CodePageToUtf8(cp1251, 1251), utf8);
  EXPECT_EQ(CodePageToUtf8(cp866, 866), utf8);
  EXPECT_EQ(Utf8ToCodePage(utf8, 1251), cp1251);
  EXPECT_EQ(Utf8ToCodePage(utf8, 866), cp866);
  EXPECT_EQ(CodePageToUtf16(cp1251, 1251), u"\u041D\u043E\u0440\u0432\u0435\u043B");
  // Letters of the upper half that differ between the two: Ё and ё, the № sign, box drawing.
  EXPECT_EQ(CodePageToUtf8("\xA8\xB8\xB9", 1251), "\xD0\x81\xD1\x91\xE2\x84\x96");
  EXPECT_EQ(CodePageToUtf8("\xF0\xF1\xC4", 866), "\xD0\x81\xD1\x91\xE2\x94\x80");
  EXPECT_EQ(CodePageToUtf8("caf\xE9", 1252), "caf\xC3\xA9");
  // ASCII passes unchanged; a byte the code page leaves undefined becomes U+FFFD.
  EXPECT_EQ(CodePageToUtf8("A1 z", 1251), "A1 z");
  EXPECT_EQ(CodePageToUtf8("\x98", 1251), "\xEF\xBF\xBD");
  // Characters the code page lacks go back as '?'; broken UTF-8 does not crash.
  EXPECT_EQ(Utf8ToCodePage("\xE4\xB8\xAD", 1251), "?");
  EXPECT_EQ(Utf8ToCodePage("\xD0", 1251), "?");
  // Double-byte pages are not read.
  EXPECT_THROW(CodePageToUtf8("x", 932), EConvertError);
  EXPECT_FALSE(IsSingleByteCodePage(932));
}

// The other ANSI and DOS pages a drawing's header may name, and UTF-8 with stray single bytes.
TEST(CodePageTest, OtherPagesAndLenientUtf8) {
  struct Case {
    int Page;
    const char* Bytes;
    const char* Utf8;
  } Cases[] = {
      {1250, "\x8A\xE8", "\xC5\xA0\xC4\x8D"},  // S and c with caron
      {1253, "\xE1", "\xCE\xB1"},              // alpha
      {850, "\x82\xF8", "\xC3\xA9\xC2\xB0"},   // e acute, degree
      {437, "\xE1", "\xC3\x9F"},               // sharp s
  };
  for (const Case& K : Cases) {
    EXPECT_TRUE(IsSingleByteCodePage(K.Page));
    EXPECT_EQ(CodePageToUtf8(K.Bytes, K.Page), K.Utf8) << K.Page;
  }
  EXPECT_EQ(LenientUtf8("\xE2\x88\x85 12\xB0"), "\xE2\x88\x85 12\xC2\xB0");
  EXPECT_EQ(LenientUtf8("\xD0"), "\xC3\x90");
}

TEST(CodePageTest, FontCharacterSetsPickTheTextCodePage) {
  EXPECT_EQ(CharsetCodePage(OEM_CHARSET), 866);
  EXPECT_EQ(CharsetCodePage(DEFAULT_CHARSET), 1251);
  EXPECT_EQ(CharsetCodePage(RUSSIAN_CHARSET), 1251);
  EXPECT_EQ(TextToUtf8("\x8D", OEM_CHARSET), "\xD0\x9D");
  EXPECT_EQ(TextToUtf8("\xCD", DEFAULT_CHARSET), "\xD0\x9D");
  // The symbol font's diameter glyph.
  EXPECT_EQ(TextToUtf8("\xC6", SYMBOL_CHARSET), "\xE2\x88\x85");
}

TEST(TempFileTest, EachCallMakesANewFileWithThePrefixAndSuffix) {
  const std::string a = CreateTempFile("~", ".dwg");
  const std::string b = CreateTempFile("~", ".dwg");
  EXPECT_NE(a, b);
  for (const std::string& path : {a, b}) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    EXPECT_EQ(name.front(), '~');
    EXPECT_EQ(name.substr(name.size() - 4), ".dwg");
    EXPECT_EQ(path.substr(0, TempDirectory().size()), TempDirectory());
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(DeleteFile(path));
  }
  EXPECT_THROW(CreateTempFile("../escape"), EFCreateError);
}

TEST(ProcessMessagesTest, RunsWhatIsWaiting) {
  qtsupport::EnsureGuiApplication();
  bool ran = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
  EXPECT_FALSE(ran);
  std::this_thread::sleep_for(std::chrono::milliseconds(ProcessMessagesInterval + 10));
  ProcessMessages();
  EXPECT_TRUE(ran);
}

// A load calls this per record: only one call in an interval goes through the event loop.
TEST(ProcessMessagesTest, AtMostOncePerInterval) {
  qtsupport::EnsureGuiApplication();
  std::this_thread::sleep_for(std::chrono::milliseconds(ProcessMessagesInterval + 10));
  ProcessMessages();
  int ran = 0;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&ran] { ++ran; }, Qt::QueuedConnection);
  ProcessMessages();
  EXPECT_EQ(ran, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(ProcessMessagesInterval + 10));
  ProcessMessages();
  EXPECT_EQ(ran, 1);
}
