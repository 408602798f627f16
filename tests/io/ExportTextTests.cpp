// The text rules every writer shares: XML escaping and UTF-8, the
// elevation rule and the output file name.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "ExportTestSupport.h"
#include "io/TourExporter.h"
#include "io/XmlText.h"
#include "tours/TourFormat.h"

namespace qf {
namespace {

TEST(ExportXmlText, EscapesAndEncodes) {
  struct Case {
    WString in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"Tom & Jerry's <Cache>", "Tom &amp; Jerry&apos;s &lt;Cache&gt;"},
      {u"say \"hi\"", "say \"hi\""},  // quotes stay: element content only
      {u"\u00FC", "\xC3\xBC"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                     // a pair is one character
      {WString(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},  // a lone half cannot be written
      {WString(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
      {u"a\tb\r\nc", "a\tb\r\nc"},
      {WString(u"a") + char16_t(1) + u"b",
       "a\xEF\xBF\xBD"
       "b"},  // not allowed in XML 1.0
  };
  for (const Case& c : cases) EXPECT_EQ(XmlText(c.in), c.out) << ToUtf8(c.in);
}

TEST(ExportXmlText, TextBlockBytesGiveWhatTheirDecodedTextGives) {
  // Random units with the awkward ones over-represented: zero (the text's
  // end), halves of pairs, controls, entities, the two non-characters; an
  // odd byte at the end is no unit.
  const char16_t awkward[] = {0, 0xD83D, 0xDE00, 1, 0x1F, u'&', u'<', u'\'', 0xFFFE, 0xFFFF, 0x7F, 0x80, 0x7FF};
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes(random() % 40);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const char16_t c = random() % 3 == 0 ? awkward[random() % std::size(awkward)]
                                           : static_cast<char16_t>(random() % 4 == 0 ? random() : random() % 128);
      bytes[i] = static_cast<std::uint8_t>(c);
      bytes[i + 1] = static_cast<std::uint8_t>(c >> 8);
    }
    if (bytes.size() % 2) bytes.back() = 0x41;
    std::string out = "kept";
    AppendXmlTextFromBlock(out, bytes.data(), bytes.size());
    ASSERT_EQ(out, "kept" + XmlText(DecodeText(bytes.data(), bytes.size()))) << round;
  }
}

TEST(ExportElevation, MetresWithTwoDecimals) {
  struct Case {
    std::int32_t cm;
    const char* text;
  } cases[] = {
      {123456, "1234.56"},
      {-150, "-1.50"},
      {-5, "-0.05"},
      {-50, "-0.50"},
      {-99, "-0.99"},
      {-100, "-1.00"},
      {0, "0.00"},
      {7, "0.07"},
      {100, "1.00"},
      {kUnknownAltitude, "-1000.00"},
      {-2147483647 - 1, "-21474836.48"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatElevation(c.cm), c.text) << c.cm;
}

TEST(ExportFileNames, FolderPlusBaseNamePlusExtension) {
  struct Case {
    WString folder, tour, ext, out;
  } cases[] = {
      {u"\\Storage Card\\", u"\\My Documents\\Trip.TUR", u".GPX", u"\\Storage Card\\Trip.GPX"},
      {u"\\Out", u"\\My Documents\\Trip.TUR", u".KML", u"\\Out\\Trip.KML"},
      {u"\\Out\\", u"\\a.b\\My.Trip.TUR", u".LOC", u"\\Out\\My.Trip.LOC"},
      {u"\\Out\\", u"\\NoExtension", u".TXT", u"\\Out\\NoExtension.TXT"},
      {u"", u"\\Trip.TUR", u".GPX", u"Trip.GPX"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExportFileName(c.folder, c.tour, c.ext), c.out) << ToUtf8(c.out);
  // A name the device could not hold is refused rather than cut.
  const WString deep = u"\\" + WString(250, u'd') + u"\\";
  EXPECT_EQ(ExportFileName(deep, u"\\Trip.TUR", u".GPX"), u"");
  EXPECT_EQ(ExportFileName(u"\\" + WString(250, u'd') + u"\\", u"\\T.TUR", u".GP"),
            u"\\" + WString(250, u'd') + u"\\T.GP");
}

}  // namespace
}  // namespace qf
