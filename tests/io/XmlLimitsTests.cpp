// Hostile nesting and markup sizes: the GPX, KML and LOC readers end with
// their parse error at the bounds and keep what they stored before, rather
// than letting expat's memory grow with the file.

#include <gtest/gtest.h>

#include <expat.h>

#include <string>

#include "GpxImportTestSupport.h"
#include "KmlImportTestSupport.h"
#include "io/XmlLimits.h"

namespace qf::testing {
namespace {

std::string Unclosed(std::size_t levels) {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s += "<a>";
  return s;
}

// Each pass appends an opening tag and puts a closing tag in front of the earlier ones, so 2
// levels give <a><a></a></a>. The result is well formed, which leaves depth as the only thing that
// can stop the parse.
std::string Nested(std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) open += "<a>", close = "</a>" + close;
  return open + close;
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Ten bytes past the bound, so this run breaks it in whatever markup holds it.
const std::string kLong(kMaxXmlMarkupBytes + 10, 'x');
// The 100 bytes left over cover the markup around the value: <a b=""/> adds only 9.
const std::string kAlmost(kMaxXmlMarkupBytes - 100, 'x');

// What follows one stored waypoint in each case; within the bounds the
// document is whole and the reader succeeds.
struct Case {
  const char* what;
  std::string tail;
  bool withinBounds;
};
// Each tail is placed inside the reader's root element, which counts as a level itself:
// kMaxXmlDepth - 1 nested tags reach the limit exactly and one more passes it. Repeat counts are
// picked by length: 150000 times the 7 bytes of one attribute is 1,050,000, just over 1 MB
// (1,048,576), while 500000 times 2 bytes is 1,000,000, just under.
std::vector<Case> Cases() {
  return {
      {"1000 levels", Nested(kMaxXmlDepth - 1), true},
      {"1001 levels", Nested(kMaxXmlDepth), false},
      {"ten thousand unclosed levels", Unclosed(10000), false},
      {"an attribute just below 1 MB", "<a b=\"" + kAlmost + "\"/>", true},
      {"an attribute over 1 MB", "<a b=\"" + kLong + "\"/>", false},
      {"a comment over 1 MB", "<!--" + kLong + "-->", false},
      {"an element name over 1 MB", "<a" + kLong + "/>", false},
      {"text over 1 MB (streamed)", "<a>" + kLong + "</a>", true},
      {"a CDATA section over 1 MB (streamed)", "<a><![CDATA[" + kLong + "]]></a>", true},
      {"text of short references over 1 MB (streamed)", "<a>" + Repeated("&lt;b&gt;", 150000) + "</a>", true},
      {"a reference over 1 MB", "<a>&" + kLong + ";</a>", false},
      {"attributes over 1 MB in one tag", "<a" + Repeated(" b=\"1\"", 200000) + "/>", false},
      {"values holding '>' and the other quote, over 1 MB in one tag",
       "<a" + Repeated(" b='>\"'", 150000) + "/>", false},
      {"a value of '>' and the other quote just below 1 MB", "<a b='" + Repeated(">\"", 500000) + "'/>", true},
  };
}

// Also in blocks of an odd size, so that tags and values are cut between
// blocks wherever they lie.
TEST(XmlLimits, GpxEndsWithItsErrorAtTheBoundsAndKeepsWhatItStored) {
  for (const std::size_t block : {GpxReader::kBlockBytes, std::size_t{4093}}) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(c.what) + " in blocks of " + std::to_string(block));
      GpxImportEnv env;
      // The waypoint closes before the tail begins, so it is already stored when a bound is hit.
      // There is no line break anywhere, hence the Line=1 expected below.
      const std::string gpx = "<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>" + c.tail + "</gpx>";
      EXPECT_EQ(env.Import(gpx, block), c.withinBounds);
      if (!c.withinBounds) {
        const WString message = env.reader->ErrorMessage();
        EXPECT_EQ(message.rfind(u"Error GPS file!\r\nLine=1 Column=", 0), 0u) << ToUtf8(message);
        // 35 is expat's XML_ERROR_ABORTED. Checking the code matters because some tails are also
        // faulty XML, such as the repeated attribute b or the undefined reference, and expat's own
        // error for those would carry another number.
        EXPECT_NE(message.find(u", err=35, "), WString::npos) << ToUtf8(message);
      }
      EXPECT_EQ(env.Stored().size(), 1u);
    }
  }
}

TEST(XmlLimits, KmlAndLocEndWithTheirErrorAtTheBoundsAndKeepWhatTheyStored) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    ReaderEnv kml;
    EXPECT_EQ(kml.KmlText("<kml><Placemark><name>A</name><Point><coordinates>2,1,0</coordinates></Point></Placemark>" +
                          c.tail + "</kml>"),
              c.withinBounds);
    if (!c.withinBounds) {
      EXPECT_EQ(kml.kml->LastError().pass, 1);
      // 0x23 is 35 again, the abort code, here printed in hexadecimal.
      EXPECT_EQ(kml.kml->ErrorMessage().rfind(u"Error 0x23, line 1, byte ", 0), 0u);
    }
    EXPECT_EQ(kml.Stored().size(), 1u);
    ReaderEnv loc;
    EXPECT_EQ(loc.LocText("<loc><waypoint><name id=\"A\">A</name><coord lat=\"1\" lon=\"2\"/></waypoint>" + c.tail +
                          "</loc>"),
              c.withinBounds);
    if (!c.withinBounds) {
      EXPECT_EQ(loc.loc->ErrorCode(), static_cast<int>(XML_ERROR_ABORTED));
    }
    EXPECT_EQ(loc.Stored().size(), 1u);
  }
}

// A UTF-16 file is scanned by its 16-bit units.
TEST(XmlLimits, Utf16FilesAreBoundedToo) {
  // Puts the little-endian byte order mark first and a zero byte after each character, which is
  // correct UTF-16 for ASCII input only.
  auto utf16 = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += c, out += '\0';
    return out;
  };
  GpxImportEnv within;
  // The bound counts bytes, not characters: half of it less 100 characters takes 200 bytes less
  // than the bound, and the 100 more used below take 200 bytes over.
  EXPECT_TRUE(within.Import(utf16("<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt><a b=\"" +
                                  std::string(kMaxXmlMarkupBytes / 2 - 100, 'x') + "\"/></gpx>")));
  GpxImportEnv beyond;
  EXPECT_FALSE(beyond.Import(utf16("<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt><a b=\"" +
                                   std::string(kMaxXmlMarkupBytes / 2 + 100, 'x') + "\"/></gpx>")));
  EXPECT_EQ(beyond.Stored().size(), 1u);
}

}  // namespace
}  // namespace qf::testing
