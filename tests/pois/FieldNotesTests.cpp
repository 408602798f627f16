// Field notes: the lines and the file as the geocaching site takes them,
// read back by a decoder of the test's own, and a writer killed at random
// moments.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/DeviceFileSystem.h"
#include "pois/FieldNotes.h"
#include "support/Fakes.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// The test's own reading of an upload file: the BOM, UTF-16 LE units (the
// texts here are ASCII), CR LF after every line, and CSV fields with
// quotes. Fails the test on anything else.
std::vector<std::vector<std::string>> DecodeIndependently(const std::string& bytes) {
  std::vector<std::vector<std::string>> rows;
  EXPECT_GE(bytes.size(), 2u);
  if (bytes.size() < 2) return rows;
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    EXPECT_EQ(bytes[i + 1], '\0') << "a unit beyond ASCII at " << i;
    text += bytes[i];
  }
  EXPECT_TRUE(text.empty() || (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n")) << "a half line at the end";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) break;
    const std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    std::vector<std::string> fields(1);
    bool inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (inQuotes && line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (line[i] == '"') {
        inQuotes = !inQuotes;
      } else if (line[i] == ',' && !inQuotes) {
        fields.emplace_back();
      } else {
        fields.back() += line[i];
      }
    }
    EXPECT_FALSE(inQuotes) << line;
    rows.push_back(fields);
  }
  return rows;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FieldNotesTest : public ::testing::Test {
 protected:
  FieldNotesTest() : files(dir / "device", kDefaultProgramFolder, dir / "program") {
    fs::create_directories(dir / "device" / "Data");
    platform.Install(&files);
  }
  testing::TempDir dir;
  DeviceFileSystem files;
  testing::FakePlatform platform;
};

TEST(FieldNotesLine, TheSitesFormat) {
  struct Case {
    Visit visit;
    const char* line;
  } cases[] = {
      {{u"GC1234", 1797588300, VisitType::Found, u"", u"Found it, thanks"},
       "GC1234,2026-12-18T10:05Z,Found it,\"Found it, thanks\""},
      {{u"GC1", 1797588359, VisitType::DidNotFind, u"", u"a \"big\" tree"},
       "GC1,2026-12-18T10:05Z,Didn't find it,\"a \"\"big\"\" tree\""},
      {{u"GC2", 0, VisitType::Note, u"", u"two\r\nlines\nhere"}, "GC2,1970-01-01T00:00Z,Write note,\"two lines here\""},
      {{u"GC3", 1797588300, VisitType::NeedsMaintenance, u"", u""},
       "GC3,2026-12-18T10:05Z,Needs Maintenance,\"\""},
      {{u"GC4", 1797588300, VisitType::Other, u"Owner Maintenance", u"x"},
       "GC4,2026-12-18T10:05Z,Owner Maintenance,\"x\""},
  };
  std::vector<Visit> visits;
  for (const Case& c : cases) {
    EXPECT_EQ(FormatVisitLine(c.visit), c.line);
    visits.push_back(c.visit);
  }
  // The file reads back to the same visits (times to the minute).
  const std::vector<Visit> back = ParseFieldNotes(EncodeFieldNotes(visits));
  ASSERT_EQ(back.size(), visits.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(FormatVisitLine(back[i]), cases[i].line);
    EXPECT_EQ(back[i].type, visits[i].type);
  }
  EXPECT_EQ(VisitTypeOf(u"found IT"), VisitType::Found);
  EXPECT_EQ(ParseVisitTime("2026-12-18T10:05:59Z"), 1797588359);
  EXPECT_FALSE(ParseVisitTime("2026-13-18T10:05Z"));
  EXPECT_FALSE(ParseVisitTime("2026-12-18T10:05"));
}

TEST(FieldNotesLine, ReaderTakesWhatOtherWritersLeave) {
  const auto utf16 = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  // No BOM, LF line ends, a line that is no visit, a cut last line.
  const std::string bytes = utf16(
      "GC1,2026-12-18T10:05Z,Found it,\"a\"\n"
      "garbage line\n"
      "GC2,yesterday,Found it,\"b\"\n"
      "GC3,2026-12-18T10:06Z,Write note,\"c, d\"\r\n"
      "GC4,2026-12-18T10:07Z,Found it,\"cut sh");
  const std::vector<Visit> visits = ParseFieldNotes(bytes);
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].code, u"GC1");
  EXPECT_EQ(visits[1].text, u"c, d");
  // A UTF-8 file with its BOM.
  const std::vector<Visit> utf8 = ParseFieldNotes("\xEF\xBB\xBFGC5,2026-12-18T10:05Z,Found it,\"M\xC3\xBChle\"\r\n");
  ASSERT_EQ(utf8.size(), 1u);
  EXPECT_EQ(utf8[0].text, u"M\u00FChle");
}

TEST_F(FieldNotesTest, AppendedFileReadsBackIndependentlyAndTellsFoundCaches) {
  const WString path = FieldNotesPath(u"\\Data");
  EXPECT_EQ(path, u"\\Data\\geocache_visits.txt");
  FieldNotes notes(path);
  ASSERT_TRUE(notes.Load());  // no file yet: no visits
  EXPECT_TRUE(notes.Visits().empty());
  ASSERT_TRUE(notes.Append({u"GC1234", 1797588300, VisitType::DidNotFind, u"", u"Not \"here\", sadly"}));
  ASSERT_TRUE(notes.Append({u"GC1234", 1797591900, VisitType::Found, u"", u"Found it"}));
  // Another writer's visit in between is kept.
  FieldNotes other(path);
  ASSERT_TRUE(other.Append({u"GC77", 1797592000, VisitType::Note, u"", u"x"}));
  ASSERT_TRUE(notes.Append({u"GC99", 1797595500, VisitType::Note, u"", u"M\u00FChle"}));

  const std::string bytes = ReadBytes(dir / "device" / "Data" / "geocache_visits.txt");
  // The last text is not ASCII: the decoder here reads the first three.
  const std::size_t cut = bytes.find(std::string("G\0C\0" "9\0" "9\0", 8));
  ASSERT_NE(cut, std::string::npos);
  const auto rows = DecodeIndependently(bytes.substr(0, cut));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"GC1234", "2026-12-18T10:05Z", "Didn't find it", "Not \"here\", sadly"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"GC1234", "2026-12-18T11:05Z", "Found it", "Found it"}));
  EXPECT_EQ(rows[2][0], "GC77");
  // Its text in UTF-16 LE: U+00FC is FC 00.
  const std::string end("M\0\xFC\0h\0l\0" "e\0\"\0\r\0\n\0", 16);
  ASSERT_GT(bytes.size(), end.size());
  EXPECT_EQ(bytes.substr(bytes.size() - end.size()), end);

  FieldNotes reread(path);
  ASSERT_TRUE(reread.Load());
  ASSERT_EQ(reread.Visits().size(), 4u);
  EXPECT_TRUE(reread.IsFound(u"gc1234"));
  EXPECT_FALSE(reread.IsFound(u"GC77"));
  ASSERT_NE(reread.LatestVisit(u"GC1234"), nullptr);
  EXPECT_EQ(reread.LatestVisit(u"GC1234")->type, VisitType::Found);
  EXPECT_EQ(reread.LatestVisit(u"GC5"), nullptr);
  // No part file stays beside it.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir / "device" / "Data")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

// Kills the writer at random moments: every visit it reported as written
// is in the file, in order, at most one more follows, no line is cut.
TEST_F(FieldNotesTest, KilledWriterNeverLosesAVisitOrCutsALine) {
  const fs::path host = dir / "device" / "Data" / "geocache_visits.txt";
  std::mt19937 random(7);
  long next = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    testing::HelperProcess writer("fieldnotes_appender",
                                  {(dir / "device").string(), "\\Data\\geocache_visits.txt", std::to_string(next), "100000"});
    ASSERT_TRUE(writer.Started());
    const int reports = std::uniform_int_distribution<int>(1, 25)(random);
    long reported = next - 1;
    for (int i = 0; i < reports; ++i) {
      const std::optional<std::string> line = writer.NextLine();
      ASSERT_TRUE(line.has_value());
      reported = std::stol(line->substr(2));
    }
    ASSERT_TRUE(writer.Kill());
    while (const std::optional<std::string> line = writer.NextLine()) reported = std::stol(line->substr(2));

    const auto rows = DecodeIndependently(ReadBytes(host));
    ASSERT_GE(rows.size(), static_cast<std::size_t>(reported + 1));
    ASSERT_LE(rows.size(), static_cast<std::size_t>(reported + 2));
    for (std::size_t j = 0; j < rows.size(); ++j) {
      ASSERT_EQ(rows[j].size(), 4u);
      EXPECT_EQ(rows[j][0], "GC" + std::to_string(j));
      EXPECT_EQ(rows[j][2], j % 2 == 0 ? "Found it" : "Didn't find it");
      EXPECT_EQ(rows[j][3], "visit " + std::to_string(j) + ", a \"quoted\" word");
    }
    next = static_cast<long>(rows.size());
  }
  // A part file a killed writer left is removed by the next append.
  FieldNotes notes(u"\\Data\\geocache_visits.txt");
  ASSERT_TRUE(notes.Append({u"GCEND", 1797588300, VisitType::Found, u"", u""}));
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir / "device" / "Data")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(notes.Visits().size(), static_cast<std::size_t>(next + 1));
}

}  // namespace
}  // namespace qf
