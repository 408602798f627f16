// Files that are not what they claim: broken XML, garbage, cut-off files,
// huge texts and entity bombs end with the error text and keep what was
// stored before, never writing past a buffer or running out of memory.

#include <gtest/gtest.h>

#include <expat.h>

#include <fstream>
#include <random>
#include <string>

#include "GpxImportTestSupport.h"

namespace qf::testing {
namespace {

// One waypoint per line, so a test can work out the line of an error from the count.
std::string Waypoints(int count) {
  std::string body;
  for (int i = 0; i < count; ++i)
    body += "<wpt lat=\"47." + std::to_string(i) + "\" lon=\"11\"><name>W" + std::to_string(i) + "</name></wpt>\n";
  return body;
}

TEST(GpxImportHostile, MalformedXmlGivesTheErrorTextAndKeepsEarlierWaypoints) {
  struct Case {
    std::string xml;
    std::int32_t stored;
    const char* message;
  } cases[] = {
      {"<gpx>\n" + Waypoints(2) + "<wpt></gpx>\n", 2, "Error GPS file!\r\nLine=4 Column=7, err=7, mismatched tag"},
      {"<gpx>\n" + Waypoints(1) + "<wpt lat=\"1\" lat=\"2\"/>\n</gpx>\n", 1,
       "Error GPS file!\r\nLine=3 Column=13, err=8, duplicate attribute"},
      {"<gpx>\n" + Waypoints(1) + "<wpt><name>&nope;</name></wpt></gpx>\n", 1,
       "Error GPS file!\r\nLine=3 Column=11, err=11, undefined entity"},
      {"<gpx></gpx>\n<gpx/>\n", 0, "Error GPS file!\r\nLine=2 Column=0, err=9, junk after document element"},
      {"", 0, "Error GPS file!\r\nLine=1 Column=0, err=3, no element found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    GpxImportEnv env;
    EXPECT_FALSE(env.Import(c.xml));
    EXPECT_EQ(env.reader->ErrorMessage(), FromUtf8(c.message));
    EXPECT_EQ(env.reader->Waypoints(), c.stored);
    EXPECT_EQ(env.Stored().size(), static_cast<std::size_t>(c.stored));
  }
}

TEST(GpxImportHostile, BinaryGarbageIsRejected) {
  // The fixed seed gives the same 20 inputs, 1000 to 1703 bytes long, on every run.
  std::mt19937 random(20091116);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(1000 + round * 37, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    GpxImportEnv env;
    EXPECT_FALSE(env.Import(bytes));
    // rfind with position 0 tests for a prefix; the line and column after it depend on the random
    // bytes.
    EXPECT_EQ(env.reader->ErrorMessage().rfind(u"Error GPS file!\r\nLine=", 0), 0u);
    EXPECT_TRUE(env.Stored().empty());
  }
}

TEST(GpxImportHostile, CutFileReportsWhereItBrokeAndKeepsWhatCameBefore) {
  const std::string whole = Gpx(Waypoints(3));
  // Cut inside the third waypoint's name.
  const std::size_t cut = whole.find("<name>W2") + 7;
  GpxImportEnv env;
  // Blocks of 16 bytes, so the error position must count from the start of the file and not from
  // the current block.
  EXPECT_FALSE(env.Import(whole.substr(0, cut), 16));
  const GpxReader::Error& error = env.reader->LastError();
  // The declaration, gpx, two waypoints, then the cut line; the column is
  // where the text stops (the document still has open elements there).
  EXPECT_EQ(error.line, 5);
  // Distance from the last line break to the cut. The line holds 25 characters of wpt tag, 6 of
  // name tag and the W, so the column is 32.
  EXPECT_EQ(error.column, static_cast<long>(cut - (whole.rfind('\n', cut) + 1)));
  // The cut lies in character data, not inside a tag, so Expat misses the closing elements instead
  // of reporting an unclosed token.
  EXPECT_EQ(error.code, static_cast<int>(XML_ERROR_NO_ELEMENTS));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].name, u"W1");
}

TEST(GpxImportHostile, HundredMegabyteDescriptionIsCutNotBuffered) {
  GpxImportEnv env;
  const std::filesystem::path host = env.Host("big.gpx");
  {
    // The inner block closes the stream, so the whole file is on disk before the import opens it.
    std::ofstream out(host, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<gpx>\n<wpt lat=\"1\" lon=\"1\"><name>Big</name><desc>";
    const std::string line = std::string(99, 'x') + "\n";
    // One million bytes built once and written 100 times, so the test itself never holds the whole
    // text.
    const std::string lines = [&] {
      std::string s;
      for (int i = 0; i < 10000; ++i) s += line;
      return s;
    }();
    for (int i = 0; i < 100; ++i) out << lines;  // 100 000 000 bytes
    out << "</desc></wpt>\n<wpt lat=\"2\" lon=\"2\"><name>After</name><desc>small</desc></wpt>\n</gpx>\n";
  }
  ASSERT_TRUE(env.ImportFile(host));
  EXPECT_EQ(env.reader->Waypoints(), 2);
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_EQ(stored[0].description.size(), GpxReader::kDescriptionUnits);
  // 99 letters, CR, LF and the next letter make 102 units; the line feeds are widened before the
  // limit is applied.
  EXPECT_EQ(stored[0].description.substr(0, 102), WString(99, u'x') + u"\r\nx");
  // The text dropped from the first waypoint must not run into the next one.
  EXPECT_EQ(stored[1].name, u"After");
  EXPECT_EQ(stored[1].description, u"small");
}

TEST(GpxImportHostile, EntityBombIsStoppedByTheAmplificationLimit) {
  std::string dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY e0 \"lollollollollollollollollollol\">\n";
  // Each entity refers ten times to the one before, so e9 would expand to 10^9 copies of e0 from a
  // few hundred bytes of input.
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) dtd += "&e" + std::to_string(i - 1) + ";";
    dtd += "\">\n";
  }
  dtd += "]>\n";
  GpxImportEnv env;
  EXPECT_FALSE(env.Import(dtd + "<gpx>\n" + Waypoints(1) + "<wpt><desc>&e9;</desc></wpt>\n</gpx>\n"));
  EXPECT_EQ(env.reader->LastError().code, static_cast<int>(XML_ERROR_AMPLIFICATION_LIMIT_BREACH));
  EXPECT_EQ(env.reader->ErrorMessage().rfind(u"Error GPS file!\r\nLine=", 0), 0u);
  // The waypoint ahead of the bomb is kept, the one that contains it is not stored.
  EXPECT_EQ(env.Stored().size(), 1u);
}

// The counterpart to the bomb: a small internal entity and a character reference must pass the
// same limit untouched.
TEST(GpxImportHostile, OrdinaryEntitiesStillExpand) {
  GpxImportEnv env;
  ASSERT_TRUE(
      env.Import("<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY mill \"Old Mill\">]>\n"
                 "<gpx><wpt lat=\"1\" lon=\"1\"><name>&mill; &#x263A;</name></wpt></gpx>\n"));
  const auto stored = env.Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, u"Old Mill \u263A");
}

}  // namespace
}  // namespace qf::testing
