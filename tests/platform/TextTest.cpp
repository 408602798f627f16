/*
 * Checks the conversions between UTF-16 text and UTF-8 or the Windows-1252 code page, along with
 * formatting and comparison without case. Expected values are mostly written out as bytes, so that
 * two wrong conversions cannot cancel out in a round trip. For the code page, iconv serves as a
 * second opinion on each of the 256 bytes. The locale test changes a setting of the whole process
 * and has to put it back.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdio>

#include "platform/Text.h"

namespace qf {
namespace {

TEST(Text, Utf8RoundTripsEveryPlane) {
  // The last sample needs its length of 10, since a string built from the bare literal would stop
  // at the embedded zero.
  const WString samples[] = {
      u"", u"plain", u"Stra\u00dfe 48\u00b0", u"\u0394km \u20ac", u"\U0001F600 emoji", WString(u"nul\0inside", 10)};
  for (const WString& s : samples) EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
  EXPECT_EQ(ToUtf8(u"48\u00b0"), "48\xc2\xb0");
}

TEST(Text, BrokenInputBecomesReplacementCharacters) {
  EXPECT_EQ(ToUtf8(WString(1, char16_t(0xD800))), "\xef\xbf\xbd");
  // Between and after runs of ASCII: a lone high or low surrogate, a pair.
  struct Case {
    WString text;
    std::string utf8;
  } cases[] = {{u"ab" + WString(1, char16_t(0xD800)) + u"cd",
                "ab\xef\xbf\xbd"
                "cd"},
               {u"ab" + WString(1, char16_t(0xDC00)), "ab\xef\xbf\xbd"},
               {u"ab" + WString(1, char16_t(0xDBFF)), "ab\xef\xbf\xbd"},
               {u"a\U0001F600b\u00e9",
                "a\xf0\x9f\x98\x80"
                "b\xc3\xa9"}};
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.text), c.utf8);
  // The literal is split because a hex escape takes all hex digits that follow: "\xffb" would be
  // read as one escape.
  EXPECT_EQ(FromUtf8("a\xff"
                     "b"),
            u"a\ufffdb");
  // One replacement stands for the whole broken sequence, not one for each of its bytes.
  EXPECT_EQ(FromUtf8("\xe2\x82"), u"\ufffd");      // cut short
  EXPECT_EQ(FromUtf8("\xc0\xaf"), u"\ufffd");      // overlong
  EXPECT_EQ(FromUtf8("\xed\xa0\x80"), u"\ufffd");  // encoded surrogate
}

TEST(Text, CodePageIsWindows1252) {
  struct Case {
    unsigned char byte;
    char16_t unicode;
  } cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x84, 0x201E}, {0x9F, 0x0178}, {0xB0, 0x00B0},
               {0xDF, 0x00DF}, {0xFC, 0x00FC}, {0x81, 0x0081}, {0x9D, 0x009D}};
  for (const Case& c : cases) {
    std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(FromCodePage(byte), WString(1, c.unicode)) << int(c.byte);
    EXPECT_EQ(ToCodePage(WString(1, c.unicode)), byte) << int(c.byte);
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Coming back unchanged also proves that no two bytes share a character.
  EXPECT_EQ(ToCodePage(FromCodePage(all)), all);
  // Every byte as the C library's converter reads it; the bytes it leaves
  // undefined keep their own value.
  iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int defined = 0;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    const bool converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    // Resets the converter, so that a byte it refused cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Low byte first: 0x80 comes out as AC 20 and makes 0x20AC.
    const char16_t expected = converted && outLeft == 2 ? static_cast<char16_t>(out[0] | (out[1] << 8))
                                                        : static_cast<char16_t>(b);
    defined += converted;
    EXPECT_EQ(FromCodePage(std::string(1, in)), WString(1, expected)) << b;
  }
  iconv_close(cd);
  // So 5 of the 256 bytes took the fallback to their own value.
  EXPECT_EQ(defined, 251);
  // The emoji is a surrogate pair and gives one question mark per unit, which with the delta makes
  // three.
  EXPECT_EQ(ToCodePage(u"\u0394\U0001F600"), "???");  // not in the code page
}

TEST(Text, WideFormatting) {
  EXPECT_EQ(WFormat("%d\u00b0%2.2d.%3.3d'%c", 48, 7, 407, 'N'), u"48\u00b007.407'N");
  std::string longText(2000, 'x');
  EXPECT_EQ(WFormat("%s!", longText.c_str()).size(), 2001u);
}

TEST(Text, NumbersIgnoreTheHostLocale) {
  // A locale with a decimal comma, where the host has one installed.
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  std::string saved = previous ? previous : "C";
  bool switched = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
    char probe[16];
    // A name counts only if the locale is installed and really prints something other than "1.5";
    // otherwise the next one is tried.
    if (setlocale(LC_NUMERIC, name) && std::snprintf(probe, sizeof probe, "%.1f", 1.5) > 0 &&
        std::string(probe) != "1.5") {
      switched = true;
      break;
    }
  }
  EXPECT_EQ(Format("%.1f", 1.5), "1.5");
  EXPECT_EQ(WFormat("%.2f", 2.75), u"2.75");
  // Restored before the skip below, which leaves the test. The checks have run by then, and the
  // skip only reports that no decimal comma was in force.
  setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
}

TEST(Text, CaseFoldingCoversAsciiAndLatin1) {
  EXPECT_TRUE(EqualsNoCase(u"My Documents\\A.TUR", u"my documents\\a.tur"));
  EXPECT_TRUE(EqualsNoCase(u"\u00c4RGER", u"\u00e4rger"));
  // These two are 0x20 apart, just like the letter pair C4 and E4 above, so folding by that
  // distance alone would wrongly make them equal.
  EXPECT_FALSE(EqualsNoCase(u"\u00d7", u"\u00f7"));  // multiplication and division signs
  EXPECT_FALSE(EqualsNoCase(u"abc", u"abcd"));
  EXPECT_LT(CompareNoCase(u"Alpha", u"beta"), 0);
  EXPECT_GT(CompareNoCase(u"b", u"A"), 0);
}

}  // namespace
}  // namespace qf
