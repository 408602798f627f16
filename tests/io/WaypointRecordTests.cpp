// A waypoint whose symbol in the file reads exactly like the document's
// time-stamp marker (" TimeStamp") is still an imported waypoint: its
// record stays a named symbol with that text, never a time stamp of the
// import's own time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KmlImportTestSupport.h"
#include "support/WaypointRecord.h"

namespace qf::testing {
namespace {

struct Record {
  bool namedSymbol = false;
  std::string symbol;
};

class RecordWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::vector<Record> records;

 protected:
  std::uint32_t OnRecord(const TourRecord& record) override {
    records.push_back({record.IsNamedSymbol(), std::string(record.SymbolName())});
    return TourWalker::OnRecord(record);
  }
};

std::vector<Record> Records(ReaderEnv& env) {
  env.Close();
  RecordWalker walker(env.tour.get());
  EXPECT_TRUE(walker.Walk());
  return walker.records;
}

TEST(WaypointRecord, FileSymbolSpelledLikeTheTimeStampMarkerStaysANamedSymbol) {
  // The KML input as the fuzzer found it (no root element of its own; fed
  // in blocks of 2 bytes), and the same symbol through a LOC file.
  const std::string kml = "<e><styleUrl> TimeStamp</styleUrl><Point><coordinates>1,4,1</coordinates></Point>";
  const std::string loc = "<loc><waypoint><coord lat=\"1\" lon=\"2\"/><type> TimeStamp</type></waypoint></loc>\n";
  struct Case {
    const char* label;
    bool isKml;
    std::size_t block;
  } cases[] = {{"kml in 2-byte blocks", true, 2},
               {"kml whole", true, KmlReader::kBlockBytes},
               {"loc", false, LocReader::kBlockBytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReaderEnv env;
    if (c.isKml) {
      env.KmlText(kml, c.block, false);
      EXPECT_EQ(env.kml->Waypoints(), 1);
    } else {
      EXPECT_TRUE(env.LocText(loc, c.block));
      EXPECT_EQ(env.loc->Waypoints(), 1);
    }
    const std::vector<Record> records = Records(env);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].namedSymbol);
    EXPECT_EQ(records[0].symbol, kTimeStampSymbol);
  }
}

TEST(WaypointRecord, OtherSymbolsAndTheOffsetsGoThroughTheDocument) {
  for (const char* symbol : {"Geocache", kTimeStampSymbol, "TimeStamp"}) {
    SCOPED_TRACE(symbol);
    ReaderEnv env;
    TourPoint point{TourPoint::NoTime{}};
    ASSERT_TRUE(env.document->AppendPoint(10, 20, 0, 0, true, kPointStandAlone, &point, true));
    ASSERT_TRUE(AppendWaypointRecord(*env.document, symbol, 0, 0));
    const std::vector<Record> records = Records(env);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].namedSymbol);
    EXPECT_EQ(records[0].symbol, symbol);
  }
}

}  // namespace
}  // namespace qf::testing
