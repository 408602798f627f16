// KML files that are not what they claim: broken or cut-off XML, garbage,
// entity bombs. The reader reports the first pass's error with expat's
// code, line and byte, keeps the placemarks it read before the break and
// never reads or writes past a buffer.

#include <gtest/gtest.h>

#include <expat.h>

#include <cstdio>
#include <random>
#include <string>

#include "KmlImportTestSupport.h"

namespace qf::testing {
namespace {

struct ParsedError {
  unsigned code = 0;
  long line = -1;
  long long byte = -1;
};

// Reads the numbers back out of "Error 0x%X, line %d, byte %d".
ParsedError ParseMessage(const WString& message) {
  ParsedError e;
  const std::string text = ToUtf8(message);
  if (std::sscanf(text.c_str(), "Error 0x%X, line %ld, byte %lld", &e.code, &e.line, &e.byte) != 3) return {};
  return e;
}

TEST(KmlImportHostile, BrokenXmlNamesCodeLineAndByteAndKeepsEarlierPlacemarks) {
  const std::string two = Placemark("A", "1,1,0") + Placemark("B", "2,1,0");
  struct Case {
    std::string xml;
    XML_Error code;
    long line;
    std::size_t kept;
  } cases[] = {
      {"<kml>\n" + two + "<Placemark></kml>\n", XML_ERROR_TAG_MISMATCH, 4, 2},
      {"<kml>\n" + two + "<Placemark><name>&nope;</name>", XML_ERROR_UNDEFINED_ENTITY, 4, 2},
      // Cut off in the middle of an element.
      {"<kml>\n" + two + "<Placemark><name>C</name><Point><coordinates>3,1,0</coordin", XML_ERROR_UNCLOSED_TOKEN, 4, 2},
      {"<kml></kml>\n<kml/>\n", XML_ERROR_JUNK_AFTER_DOC_ELEMENT, 2, 0},
      {"", XML_ERROR_NO_ELEMENTS, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ReaderEnv env;
    EXPECT_FALSE(env.KmlText(c.xml));
    EXPECT_EQ(env.kml->LastError().pass, 1);
    EXPECT_EQ(env.kml->ErrorCaption(), u"KML Import");
    const ParsedError e = ParseMessage(env.kml->ErrorMessage());
    EXPECT_EQ(e.code, static_cast<unsigned>(c.code));
    EXPECT_EQ(e.line, c.line);
    EXPECT_GE(e.byte, 0);
    EXPECT_LE(e.byte, static_cast<long long>(c.xml.size()));
    EXPECT_EQ(env.kml->Waypoints(), static_cast<std::int32_t>(c.kept));
    const auto stored = env.Stored();
    ASSERT_EQ(stored.size(), c.kept);
    if (c.kept == 2) {
      EXPECT_EQ(Names(stored), (std::vector<WString>{u"A", u"B"}));
    }
  }
}

TEST(KmlImportHostile, MessageUsesHexCode) {
  ReaderEnv env;
  // A duplicate attribute is error 8; junk after the element 9; an
  // invalid token in the prolog 4. 0x hex for codes of two digits.
  EXPECT_FALSE(env.KmlText("<kml a='1' a='2'/>"));
  EXPECT_EQ(env.kml->ErrorMessage(), u"Error 0x8, line 1, byte 11");
  ReaderEnv bomb;
  EXPECT_FALSE(bomb.KmlText("<kml><name>&#0;</name></kml>"));
  EXPECT_EQ(bomb.kml->ErrorMessage().substr(0, 10), u"Error 0xE,");
}

TEST(KmlImportHostile, BinaryGarbageIsRejected) {
  std::mt19937 random(20091116);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(1000 + round * 37, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    ReaderEnv env;
    EXPECT_FALSE(env.KmlText(bytes));
    EXPECT_EQ(env.kml->LastError().pass, 1);
    EXPECT_TRUE(env.Stored().empty());
  }
}

TEST(KmlImportHostile, EntityBombIsStoppedByTheAmplificationLimit) {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kml [\n<!ENTITY a0 \"laughlaughlaughlaugh\">\n";
  for (int i = 1; i <= 12; ++i)
    xml += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
      std::string refs;
      for (int k = 0; k < 10; ++k) refs += "&a" + std::to_string(i - 1) + ";";
      return refs;
    }() + "\">\n";
  xml += "]>\n<kml><Document>" + Placemark("Before", "1,1,0") +
         "<Placemark><name>&a12;</name><description>&a12;</description>"
         "<Point><coordinates>2,2,0</coordinates></Point></Placemark></Document></kml>\n";
  ReaderEnv env;
  EXPECT_FALSE(env.KmlText(xml));
  EXPECT_EQ(env.kml->LastError().code, static_cast<int>(XML_ERROR_AMPLIFICATION_LIMIT_BREACH));
  EXPECT_EQ(Names(env.Stored()), (std::vector<WString>{u"Before"}));
}

TEST(KmlImportHostile, HugeCoordinateTextDoesNotOverrunTheTupleBuffer) {
  // One endless tuple, then a normal one in the next element.
  std::string endless(100000, '1');
  endless += ",2,3";
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(Kml(Placemark("Endless", endless) + Placemark("Fine", "4,5,6"))));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, u"Fine");
}

TEST(KmlImportHostile, Utf16AndLatin1FilesAreDecoded) {
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<kml>" + Placemark("M\xFChle", "1,1,0") + "</kml>";
  ReaderEnv env;
  ASSERT_TRUE(env.KmlText(latin1));
  EXPECT_EQ(Names(env.Stored()), (std::vector<WString>{u"M\u00FChle"}));

  const std::u16string text =
      u"\uFEFF<kml><Placemark><name>\u00C4rger \u20AC</name><Point>"
      u"<coordinates>1,1,0</coordinates></Point></Placemark></kml>";
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  ReaderEnv wide;
  ASSERT_TRUE(wide.KmlText(bytes));
  EXPECT_EQ(Names(wide.Stored()), (std::vector<WString>{u"\u00C4rger \u20AC"}));
}

}  // namespace
}  // namespace qf::testing
