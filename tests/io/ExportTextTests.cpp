// The text rules every writer shares: XML escaping and UTF-8, the
// elevation rule and the output file name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "io/TourExporter.h"
#include "io/TxtExporter.h"
#include "io/TxtImport.h"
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

// The rule one character at a time, as written in XmlText.h.
std::string ReferenceXmlText(WStringView text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF ||
               (c < 0x20 && c != 9 && c != 10 && c != 13)) {
      c = 0xFFFD;
    }
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&apos;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<std::uint8_t> BlockOf(WStringView text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

// Every way of writing a text gives the reference's bytes: XmlText, both
// appends to a string and to a staging buffer that already holds bytes,
// and the block form of the same units (which ends at a zero unit).
void ExpectEveryFormGivesTheReference(WStringView text, const std::string& label) {
  const std::string expected = ReferenceXmlText(text);
  EXPECT_EQ(XmlText(text), expected) << label;
  StagingBuffer staged;
  staged.append("kept");
  AppendXmlText(staged, text);
  EXPECT_EQ(staged.view(), "kept" + expected) << label;
  const std::vector<std::uint8_t> bytes = BlockOf(text);
  const std::string blockExpected = ReferenceXmlText(text.substr(0, std::min(text.find(u'\0'), text.size())));
  std::string out = "kept";
  AppendXmlTextFromBlock(out, bytes.data(), bytes.size());
  EXPECT_EQ(out, "kept" + blockExpected) << label;
  staged.clear();
  AppendXmlTextFromBlock(staged, bytes.data(), bytes.size());
  EXPECT_EQ(staged.view(), blockExpected) << label;
}

// The units that are not copied as they are, and their neighbours.
constexpr char16_t kAwkwardUnits[] = {0,      1,      9,      10,     13,     0x1F,   0x20,   u'&',   u'\'',
                                      u'<',   u'>',   u'"',   0x25,   0x28,   0x3B,   0x3D,   0x3F,   0x7F,
                                      0x80,   0xA0,   0xFC,   0xFF,   0x100,  0x7FF,  0x800,  0x7FFF, 0x8000,
                                      0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};

TEST(ExportXmlText, EveryAwkwardUnitAndPairAtEveryPositionOfALongText) {
  // Plain runs around one awkward unit, a pair, a lone half before the
  // end or a reversed pair, at every position of 48 units (the text is
  // taken in groups of sixteen: the positions straddle two groups' edges).
  std::vector<WString> inserts;
  for (const char16_t c : kAwkwardUnits) inserts.push_back(WString(1, c));
  inserts.push_back(u"\U0001F600");
  inserts.push_back(u"\U0010FFFF");
  inserts.push_back(u"\U00010000");
  inserts.push_back(WString{char16_t(0xDC00), char16_t(0xD800)});
  inserts.push_back(WString{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)});
  inserts.push_back(u"&&<>''");
  inserts.push_back(u"\u00FC\u00E9\u20AC");
  for (const WString& insert : inserts) {
    for (std::size_t at = 0; at <= 48; ++at) {
      WString text(48, u'a');
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
      text.insert(at, insert);
      ExpectEveryFormGivesTheReference(text, "unit " + std::to_string(insert[0]) + " at " + std::to_string(at));
      // The same at the very end and as the whole text.
      ExpectEveryFormGivesTheReference(WStringView(text).substr(0, at + insert.size()),
                                       "ending at " + std::to_string(at));
    }
    ExpectEveryFormGivesTheReference(insert, "alone");
  }
}

TEST(ExportXmlText, RandomLongTextsGiveTheReference) {
  // Plain runs of random length between awkward units, any units, and
  // texts of nothing but awkward units; long enough to grow the buffer.
  std::mt19937 random(19);
  for (int round = 0; round < 400; ++round) {
    WString text;
    const std::size_t length = random() % (round % 50 == 0 ? 5000 : 120);
    while (text.size() < length) {
      switch (random() % 4) {
        case 0: text.append(random() % 40, static_cast<char16_t>(0x20 + random() % 0x5F)); break;
        case 1: text += kAwkwardUnits[random() % std::size(kAwkwardUnits)]; break;
        case 2: text += static_cast<char16_t>(random()); break;
        default: text += round % 2 ? u"\U0001F600" : u"M\u00FChle &amp; Br\u00FCcke"; break;
      }
    }
    ExpectEveryFormGivesTheReference(text, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

// The TXT writer's texts: decoded, in the code page, escaped in one pass,
// as the three steps one after the other give them.
TEST(ExportTxtText, TextBlocksGiveTheEscapedCodePageText) {
  const WString txtAwkward = u" ,;:/\\\r\n\t\u00A0\u20AC\u0152\u2122\u2200\u00FF?.9<";
  std::vector<WString> inserts;
  for (const char16_t c : kAwkwardUnits) inserts.push_back(WString(1, c));
  for (const char16_t c : txtAwkward) inserts.push_back(WString(1, c));
  inserts.push_back(u"\U0001F600");
  inserts.push_back(u"\\,\\;  ::");
  const auto expectSame = [](WStringView text, const std::string& label) {
    const std::vector<std::uint8_t> bytes = BlockOf(text);
    StagingBuffer out;
    out.append("kept");
    AppendTxtTextFromBlock(out, bytes.data(), bytes.size());
    EXPECT_EQ(out.view(), "kept" + EscapeTxtText(ToCodePage(DecodeText(bytes.data(), bytes.size())))) << label;
  };
  for (const WString& insert : inserts) {
    for (std::size_t at = 0; at <= 40; ++at) {
      WString text(40, u'a');
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
      text.insert(at, insert);
      expectSame(text, "unit " + std::to_string(insert[0]) + " at " + std::to_string(at));
      expectSame(WStringView(text).substr(0, at + insert.size()), "ending at " + std::to_string(at));
    }
    expectSame(insert, "alone");
  }
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    WString text;
    const std::size_t length = random() % (round % 50 == 0 ? 3000 : 100);
    while (text.size() < length) {
      switch (random() % 4) {
        case 0: text.append(random() % 40, static_cast<char16_t>(0x20 + random() % 0x5F)); break;
        case 1: text += txtAwkward[random() % txtAwkward.size()]; break;
        case 2: text += static_cast<char16_t>(random()); break;
        default: text += kAwkwardUnits[random() % std::size(kAwkwardUnits)]; break;
      }
    }
    expectSame(text, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
  // An odd byte at the end is no unit; an empty block is an empty text.
  const std::uint8_t odd[] = {u'x', 0, u',', 0, 0x41};
  StagingBuffer out;
  AppendTxtTextFromBlock(out, odd, sizeof odd);
  AppendTxtTextFromBlock(out, nullptr, 0);
  EXPECT_EQ(out.view(), "x\\,");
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
