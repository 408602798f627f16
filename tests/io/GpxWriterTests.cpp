// The GPX writer, byte for byte, on small tours.

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "io/GpxExporter.h"

namespace qf {
namespace {

using testing::Bytes;
using testing::ExportEnv;
using testing::LoadTour;
using testing::SamplePoint;

// Builds the XML declaration and the gpx start tag that the expected files below begin with. The
// minor digit goes into the version attribute, the namespace and both halves of the schema
// location, so '0' and '1' give complete headers of GPX 1.0 and 1.1.
std::string GpxStart(char minor) {
  const std::string m(1, minor);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<gpx version=\"1." +
         m +
         "\" creator=\"Tessory http://www.morvane.example\" "
         "xmlns=\"http://www.topografix.com/GPX/1/" +
         m +
         "\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/" +
         m + " http://www.topografix.com/GPX/1/" + m + "/gpx.xsd\">\r\n";
}

const std::string kSmallWaypoints = Bytes(
    u8"\t<wpt lat=\"47.49999973086416\" lon=\"11.24999995133514\">\r\n"
    u8"\t\t<ele>-0.50</ele>\r\n"
    u8"\t\t<name>Tom &amp; Jerry&apos;s &lt;Cache&gt;</name>\r\n"
    u8"\t\t<desc>Über die Brücke</desc>\r\n"
    u8"\t\t<sym>Geocache</sym>\r\n"
    u8"\t</wpt>\r\n"
    u8"\t<wpt lat=\"-33.49999946038260\" lon=\"-70.24999945419947\">\r\n"
    u8"\t\t<sym>shop</sym>\r\n"
    u8"\t</wpt>\r\n"
    u8"\t<wpt lat=\"47.99999994515201\" lon=\"10.99999955771232\">\r\n"
    u8"\t\t<ele>-0.05</ele>\r\n"
    u8"\t\t<time>2009-11-16T07:05:00Z</time>\r\n"
    u8"\t\t<sym>TimeStamp</sym>\r\n"
    u8"\t</wpt>\r\n");

class GpxWriter : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the device files and the recorded message
  // boxes start out fresh.
  ExportEnv env;
};

// The export runs inside the constructor: the count, the path and the success flag can be read at
// once. Footer and summary box follow with the destructor, hence the inner block.
TEST_F(GpxWriter, SmallTourAsGpx11) {
  auto tour = LoadTour(testing::WriteSmallTour(env));
  {
    // The third argument silences the exporter: with false the summary box appears, with true it
    // does not. The fourth is the GPX minor version.
    GpxExporter gpx(tour.get(), u"\\Out\\", false, '1');
    EXPECT_EQ(gpx.exported, 3);
    EXPECT_EQ(gpx.OutputPath(), u"\\Out\\Trip.GPX");
    EXPECT_TRUE(gpx.Succeeded());
    EXPECT_TRUE(env.platform.messageBoxes.shown().empty());  // the summary comes with the destruction
    // The cursor was shown once and is already taken back while the exporter still lives.
    EXPECT_EQ(env.platform.waitCursor.shows, 1);
    EXPECT_EQ(env.platform.waitCursor.depth, 0);
  }
  // Read after the block, because the closing gpx tag is missing until the exporter is destroyed.
  EXPECT_EQ(env.Read(u"\\Out\\Trip.GPX"), GpxStart('1') +
                                              "\t<metadata>\r\n"
                                              "\t\t<name>Trip</name>\r\n"
                                              "\t\t<desc>Sunday&apos;s walk</desc>\r\n"
                                              "\t</metadata>\r\n" +
                                              kSmallWaypoints + "</gpx>\r\n");
  const auto shown = env.platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"Tour Export");
  EXPECT_EQ(shown[0].text, u"3 points exported to \\Out\\Trip.GPX!");
  EXPECT_TRUE(shown[0].topMost);
  EXPECT_TRUE(shown[0].withoutOwner);
}

TEST_F(GpxWriter, Gpx10TakesTheOptionsMinorAndNamesTheFileDirectly) {
  auto tour = LoadTour(testing::WriteSmallTour(env));
  // Without a fourth argument the exporter takes the minor version from these shared options, so
  // they are set before it is built. The other tests pass the digit outright and do not depend on
  // this value.
  ExportOptions::Instance().gpxMinor = '0';
  { GpxExporter gpx(tour.get(), u"\\Out\\", true); }
  // GPX 1.0 has no metadata element: name and desc stand directly below gpx, one tab less deep
  // than in 1.1.
  EXPECT_EQ(env.Read(u"\\Out\\Trip.GPX"), GpxStart('0') +
                                              "\t<name>Trip</name>\r\n"
                                              "\t<desc>Sunday&apos;s walk</desc>\r\n" +
                                              kSmallWaypoints + "</gpx>\r\n");
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());  // quiet
}

TEST_F(GpxWriter, TourWithoutRecordsAndReplacedFile) {
  SamplePoint p;
  p.lon = 1000, p.lat = 2000;
  // Two bare positions without kind, symbol or text are track only, so the export counts 0 points
  // and writes no wpt element.
  const WString path = testing::WriteTour(env, u"\\Tracks\\Walk.TUR", {p, p});
  // A longer earlier export of the tour (GPX 1.1): replaced, not overwritten in place.
  const std::string earlier =
      GpxStart('1') + "\t<metadata>\r\n\t\t<name>Walk</name>\r\n" + std::string(10000, 'x') + "</gpx>\r\n";
  // More than 10000 bytes against a few hundred of the new export: if the file were not shortened,
  // the old tail would show up in the exact comparison below.
  env.Write(u"\\Out\\Walk.GPX", std::vector<std::uint8_t>(earlier.begin(), earlier.end()));
  auto tour = LoadTour(path);
  { GpxExporter gpx(tour.get(), u"\\Out\\", false, '0'); }
  // A tour without a description still gets an empty desc element, unlike a waypoint, where the
  // element is left out.
  EXPECT_EQ(env.Read(u"\\Out\\Walk.GPX"), GpxStart('0') + "\t<name>Walk</name>\r\n\t<desc></desc>\r\n</gpx>\r\n");
  ASSERT_EQ(env.platform.messageBoxes.shown().size(), 1u);
  EXPECT_EQ(env.platform.messageBoxes.shown()[0].text, u"0 points exported to \\Out\\Walk.GPX!");
}

TEST_F(GpxWriter, StampWithTextsKeepsTheSchemaOrder) {
  SamplePoint stamp;
  // Altitude 0 is a real height and is written as 0.00; just an unknown height drops the ele
  // element.
  stamp.lon = 1000, stamp.lat = 2000, stamp.altitude = 0, stamp.kind = SamplePoint::Stamp;
  stamp.name = u"Lunch";
  auto tour = LoadTour(testing::WriteTour(env, u"\\S.TUR", {stamp}));
  { GpxExporter gpx(tour.get(), u"\\", true, '1'); }
  const std::string out = env.Read(u"\\S.GPX");
  // GPX prescribes the order of the elements in a wpt: ele, time, name, then sym. A time written
  // after the name would make the file invalid against its schema.
  EXPECT_NE(out.find("\t\t<ele>0.00</ele>\r\n"
                     "\t\t<time>2009-11-16T07:05:00Z</time>\r\n"
                     "\t\t<name>Lunch</name>\r\n"
                     "\t\t<sym>TimeStamp</sym>\r\n"
                     "\t</wpt>\r\n"),
            std::string::npos)
      << out;
}

TEST_F(GpxWriter, OldVersionsWriteNoWaypoints) {
  SamplePoint p;
  // The point has everything a waypoint needs, so an empty export comes from the tour's version
  // and not from its content.
  p.lon = 1000, p.lat = 2000, p.altitude = 512, p.symbol = "Geocache", p.name = u"Mill";
  for (std::uint32_t version : {4u, 5u}) {
    auto tour = LoadTour(testing::WriteOldTour(env, u"\\Old.TUR", version, {p, p}));
    GpxExporter gpx(tour.get(), u"\\", true, '1');
    EXPECT_EQ(gpx.exported, 0) << version;
    EXPECT_TRUE(gpx.Succeeded());
    // Finishes the file while the exporter is still in scope, so that it can be read inside the
    // loop.
    gpx.Close();
    EXPECT_EQ(env.Read(u"\\Old.GPX").find("<wpt"), std::string::npos) << version;
  }
  // Version 6 has texts; its altitudes are metres.
  auto tour = LoadTour(testing::WriteOldTour(env, u"\\Six.TUR", 6, {p}));
  { GpxExporter gpx(tour.get(), u"\\", true, '1'); }
  // 512 comes out as 512.00 here, while in tours of the current version heights are centimetres:
  // the next test stores 100 and expects 1.00.
  EXPECT_NE(
      env.Read(u"\\Six.GPX").find("\t\t<ele>512.00</ele>\r\n\t\t<name>Mill</name>\r\n\t\t<sym>Geocache</sym>\r\n"),
      std::string::npos)
      << env.Read(u"\\Six.GPX");
}

TEST_F(GpxWriter, ElementLongerThanTheStagingBufferIsWrittenWhole) {
  SamplePoint p;
  // 100000000 units of 1e-8 radian are exactly one radian, hence the latitude 57.29577951308232
  // below.
  p.lon = 0, p.lat = 100000000, p.altitude = 100, p.kind = SamplePoint::Named, p.symbol = "Geocache";
  // 2000 characters of three UTF-8 bytes each: 6000 bytes in one element.
  p.description = WString(2000, u'\u20AC');
  p.name = u"Long";
  auto tour = LoadTour(testing::WriteTour(env, u"\\Long.TUR", {p}, WString(2100, u'd')));
  std::uint64_t writes = 0;
  {
    GpxExporter gpx(tour.get(), u"\\", true, '0');
    // Taken before the destructor runs, so the footer's write is not in the count.
    writes = gpx.Writes();
  }
  std::string euros;
  for (int i = 0; i < 2000; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(env.Read(u"\\Long.GPX"), GpxStart('0') + "\t<name>Long</name>\r\n\t<desc>" + std::string(2048, 'd') +
                                         "</desc>\r\n"  // the tour description is cut at 2048 characters
                                         "\t<wpt lat=\"57.29577951308232\" lon=\"0.00000000000000\">\r\n"
                                         "\t\t<ele>1.00</ele>\r\n"
                                         "\t\t<name>Long</name>\r\n"
                                         "\t\t<desc>" +
                                         euros +
                                         "</desc>\r\n"
                                         "\t\t<sym>Geocache</sym>\r\n"
                                         "\t</wpt>\r\n</gpx>\r\n");
  // Declaration, gpx tag, name, desc and the element in one write; the
  // footer follows with the destruction.
  EXPECT_EQ(writes, 5u);
}

TEST_F(GpxWriter, UnwritableTargetIsReportedNotSummarised) {
  auto tour = LoadTour(testing::WriteSmallTour(env));
  // With a plain file of that name in the way, \Blocked\Trip.GPX cannot be created.
  env.Write(u"\\Blocked", {1});  // a file where the folder should be
  {
    GpxExporter gpx(tour.get(), u"\\Blocked\\", false, '1');
    EXPECT_FALSE(gpx.Succeeded());
  }
  const auto shown = env.platform.messageBoxes.shown();
  // One box in all: the error takes the place of the summary, although the exporter is not
  // silenced.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Error while writing file \\Blocked\\Trip.GPX!");
  EXPECT_EQ(shown[0].icon, MessageIcon::Error);
}

TEST_F(GpxWriter, NullTourIsInertAndNoTourFileFails) {
  {
    // Without a tour there is no name to build a path from, so the exporter does nothing: no box
    // even with messages on, and no wait cursor.
    GpxExporter gpx(nullptr, u"\\", false, '1');
    EXPECT_FALSE(gpx.Succeeded());
    EXPECT_TRUE(gpx.OutputPath().empty());
  }
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());
  EXPECT_EQ(env.platform.waitCursor.shows, 0);

  // Eight bytes that form no tour: the export fails with a count of 0.
  env.Write(u"\\Junk.TUR", {1, 2, 3, 4, 5, 6, 7, 8});
  auto junk = LoadTour(u"\\Junk.TUR");
  GpxExporter gpx(junk.get(), u"\\", true, '1');
  EXPECT_FALSE(gpx.Succeeded());
  EXPECT_EQ(gpx.exported, 0);
}

}  // namespace
}  // namespace qf
