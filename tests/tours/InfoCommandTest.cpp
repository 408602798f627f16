// quillfer-tool info on a generated tour file, run as the user runs it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TourFixture.h"
#include "geo/Geo.h"
#include "support/Program.h"

namespace qf {
namespace {

using testing::FixturePoint;
using testing::TourFileBuilder;

// Both output streams as one, as the user sees them.
testing::ProgramResult RunOnDevice(const std::vector<std::string>& args, const std::filesystem::path& deviceRoot) {
  testing::ProgramOptions options;
  // The variable goes into the environment of the started program, so the test process keeps its
  // own unchanged.
  options.environment = {"QUILLFER_DEVICE_ROOT=" + deviceRoot.string()};
  // With the streams merged, refusals written to standard error are found in `out` too.
  options.errorsToOutput = true;
  return testing::RunProgram(QUILLFER_TOOL_PATH, args, options);
}

TEST(InfoCommand, PrintsHeaderCountsStatisticsAndWaypoints) {
  testing::TempDir dir;
  TourFileBuilder b = TourFileBuilder::Standard(1000, 0x00FFFF, 1, true, u"2009/03/23", TileOf(0, 0));
  // The line break must come out as the visible characters \r\n, so that the description stays on
  // one output row.
  b.Description(u"Two caches\r\nand a stamp");
  b.BlockFor(0, 0);
  // Altitudes are in hundredths of a metre and the last argument is speed in tenths of km/h. The
  // four points go 100, 130, 90, 90 m, which gives 30 m of ascent and 40 m of descent, and 100
  // becomes 10.0 km/h.
  b.Point(FixturePoint(0, 0, 0, 10000, 100));
  b.Waypoint(FixturePoint(1, 10000, 0, 13000, 50), "GeoCache", u"GC1\tX", u"first");
  // A time stamp adds a point and a record but no waypoint: four points, three records and two
  // waypoints, which are numbered 0 and 1 in the output rather than by point.
  b.Annotated(FixturePoint(2, 20000, 0, 9000, 20), TourRecord::TimeStamp(5));
  b.Waypoint(FixturePoint(3, 30000, 0, 9000, 0), "Multi-cache", u"GC2");
  const std::filesystem::path file = dir / "Trip.TUR";
  {
    // The inner scope closes the stream, so the bytes are on disk before the tool reads the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.bytes().data()), static_cast<std::streamsize>(b.bytes().size()));
  }
  std::ofstream(dir / "not.TUR") << "plain text";

  const testing::ProgramResult run = RunOnDevice({"info", file.string(), (dir / "not.TUR").string()}, dir / "device");
  EXPECT_EQ(run.exitCode, 1);  // the second file is not a tour
  // The leading \n ties a text to the start of a row and the trailing one to its end, so a longer
  // value such as "points 40" would not match.
  const char* expected[] = {
      "\ntype\tcache list\n",
      "\nname\tTrip\n",
      "\ncolour\t0x00FFFF\n",
      "\nversion\t9\n",
      "\nbox\t0°00.000'E\t0°04.000'N\t0°04.000'E\t0°00.000'N\n",
      "\ndescription\tTwo caches\\r\\nand a stamp\n",
      "\npoints\t4\n",
      "\nrecords\t3\n",
      "\nrecords of type\t535\ttime stamp\t1\n",
      "\nrecords of type\t4095\tnamed symbol\t2\n",
      "\nblocks\t1\n",
      "\nname blocks\t3\n",  // the description and two names
      "\ndescription blocks\t1\n",
      "\nascent\t30.00 m\n",
      "\ndescent\t40.00 m\n",
      "\naltitude\t90.00 m\t130.00 m\n",
      "\nspeed\t0.0 km/h\t10.0 km/h\n",
      "\nwaypoints\t2\nindex\tlatitude\tlongitude\tsymbol\tname\n"
      "0\t0°00.000'N\t0°00.343'E\tGeoCache\tGC1\\tX\n"
      "1\t0°00.000'N\t0°01.031'E\tMulti-cache\tGC2\n",
      "not.TUR: not a tour file",
  };
  for (const char* line : expected) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  // The path as the user gave it, not as the device sees it.
  EXPECT_NE(run.out.find("file\t" + file.lexically_normal().string() + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\\Host"), std::string::npos) << run.out;
  // The points run east along latitude 0 without turning back, so the legs add up to the direct
  // distance between the last point and the first.
  const double distance = GeoDistance(GeoPoint{30000, 0}, GeoPoint{0, 0});
  EXPECT_NE(run.out.find("distance\t" + Format("%.1f", distance) + " m"), std::string::npos);

  // Calling info without a file gives 2, distinct from the 1 for a file that cannot be read as a
  // tour.
  EXPECT_EQ(RunOnDevice({"info"}, dir / "device").exitCode, 2);
  // A folder given for a file is named as one.
  std::filesystem::create_directories(dir / "lists.TUR");
  const testing::ProgramResult folder = RunOnDevice({"info", (dir / "lists.TUR").string()}, dir / "device");
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.out.find("lists.TUR: is a folder, not a tour file"), std::string::npos) << folder.out;
}

}  // namespace
}  // namespace qf
