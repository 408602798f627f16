// The KML and LOC writers, byte for byte, on small tours.

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "io/KmlExporter.h"
#include "io/LocExporter.h"

namespace qf {
namespace {

using testing::Bytes;
using testing::ExportEnv;
using testing::LoadTour;
using testing::SamplePoint;

// The tests load small tours, export them and compare the resulting files with expected text, in
// full except for the last test, which searches for fragments. Constructing an exporter does the
// export: it takes the tour, a target folder and a flag, and leaves the number of written points
// in exported. Each exporter is gone before its file is read. Expected KML is put together from
// KmlStart, the placemarks and kKmlEnd; KmlStart inserts its arguments unchanged, so callers pass
// text that is already escaped.
std::string KmlStart(const std::string& name, const std::string& description) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<kml xmlns=\"http://earth.google.com/kml/2.1\">\r\n"
         "<Document>\r\n"
         "\t<name>Quillfer</name>\r\n"
         "\t<description>http://www.morvane.example</description>\r\n"
         "\t<Style id=\"khStyle6482009246512\">\r\n"
         "\t\t<IconStyle id=\"khIconStyle650\">\r\n"
         "\t\t\t<Border id=\"khBorder651\">\r\n"
         "\t\t\t</Border>\r\n"
         "\t\t\t<Icon>\r\n"
         "\t\t\t</Icon>\r\n"
         "\t\t</IconStyle>\r\n"
         "\t\t<LineStyle id=\"khLineStyle653\">\r\n"
         "\t\t\t<antialias>0</antialias>\r\n"
         "\t\t</LineStyle>\r\n"
         "\t\t<PolyStyle id=\"khPolyStyle654\">\r\n"
         "\t\t\t<fill>0</fill>\r\n"
         "\t\t\t<outline>0</outline>\r\n"
         "\t\t</PolyStyle>\r\n"
         "\t</Style>\r\n"
         "\t<Style id=\"tour20960457\">\r\n"
         "\t\t<IconStyle>\r\n"
         "\t\t\t<Icon>\r\n"
         "\t\t\t</Icon>\r\n"
         "\t\t</IconStyle>\r\n"
         "\t</Style>\r\n"
         "\t<Style id=\"tutorial20960456\">\r\n"
         "\t\t<IconStyle>\r\n"
         "\t\t\t<Icon>\r\n"
         "\t\t\t</Icon>\r\n"
         "\t\t</IconStyle>\r\n"
         "\t</Style>\r\n"
         "\t<Folder>\r\n"
         "\t\t<name>" +
         name +
         "</name>\r\n"
         "\t\t<description>" +
         description +
         "</description>\r\n"
         "\t\t<visibility>0</visibility>\r\n";
}
// Closes the Folder that KmlStart leaves open, then the Document and the root, so placemarks go
// between the two at folder depth.
const char kKmlEnd[] = "\t</Folder>\r\n</Document>\r\n</kml>\r\n";

class KmlLocWriters : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so files and recorded message boxes never carry
  // over. A tour declared in a test body is destroyed before this member.
  ExportEnv env;
};

TEST_F(KmlLocWriters, SmallTourAsKml) {
  // The exporters get only the raw pointer, so this owner has to outlive them.
  auto tour = LoadTour(testing::WriteSmallTour(env));
  {
    KmlExporter kml(tour.get(), u"\\Out\\", false);
    EXPECT_EQ(kml.exported, 3);
  }
  // Coordinates run longitude, latitude, altitude, and the second point has no altitude, which
  // leaves two numbers rather than a made-up zero. The values -0.50 and -0.05 show that the minus
  // sign survives when the whole part is zero and that hundredths are padded. Missing texts and
  // styles drop their element entirely. The third point has no name of its own and is named after
  // its time, with the hour unpadded and the minutes in two digits.
  EXPECT_EQ(env.Read(u"\\Out\\Trip.KML"), KmlStart("Trip", "Sunday&apos;s walk") +
                                              Bytes(u8"\t\t<Placemark>\r\n"
                                                    u8"\t\t\t<name>Tom &amp; Jerry&apos;s &lt;Cache&gt;</name>\r\n"
                                                    u8"\t\t\t<description>Über die Brücke</description>\r\n"
                                                    u8"\t\t\t<styleUrl>Geocache</styleUrl>\r\n"
                                                    u8"\t\t\t<Point>\r\n"
                                                    u8"\t\t\t\t<coordinates>\r\n"
                                                    u8"\t\t\t\t11.24999995133514, 47.49999973086416, -0.50\r\n"
                                                    u8"\t\t\t\t</coordinates>\r\n"
                                                    u8"\t\t\t</Point>\r\n"
                                                    u8"\t\t</Placemark>\r\n"
                                                    u8"\t\t<Placemark>\r\n"
                                                    u8"\t\t\t<styleUrl>shop</styleUrl>\r\n"
                                                    u8"\t\t\t<Point>\r\n"
                                                    u8"\t\t\t\t<coordinates>\r\n"
                                                    u8"\t\t\t\t-70.24999945419947, -33.49999946038260\r\n"
                                                    u8"\t\t\t\t</coordinates>\r\n"
                                                    u8"\t\t\t</Point>\r\n"
                                                    u8"\t\t</Placemark>\r\n"
                                                    u8"\t\t<Placemark>\r\n"
                                                    u8"\t\t\t<name>TimeStamp: 7:05 16/11/2009</name>\r\n"
                                                    u8"\t\t\t<Point>\r\n"
                                                    u8"\t\t\t\t<coordinates>\r\n"
                                                    u8"\t\t\t\t10.99999955771232, 47.99999994515201, -0.05\r\n"
                                                    u8"\t\t\t\t</coordinates>\r\n"
                                                    u8"\t\t\t</Point>\r\n"
                                                    u8"\t\t</Placemark>\r\n") +
                                              kKmlEnd);
  // The exporter above was given false and reports with one box; the LOC test passes true and
  // expects none.
  ASSERT_EQ(env.platform.messageBoxes.shown().size(), 1u);
  EXPECT_EQ(env.platform.messageBoxes.shown()[0].text, u"3 points exported to \\Out\\Trip.KML!");
}

TEST_F(KmlLocWriters, SmallTourAsLoc) {
  auto tour = LoadTour(testing::WriteSmallTour(env));
  { LocExporter loc(tour.get(), u"\\Out\\", true); }
  // LOC puts latitude before longitude, carries no altitude and has no place for the tour's name
  // or description. A point's description becomes the link text and its symbol the type. The third
  // waypoint is left with its position alone, since the time that names it in KML is not written
  // here. The space in "text =" and the missing line break after the XML declaration are part of
  // the compared bytes.
  EXPECT_EQ(env.Read(u"\\Out\\Trip.LOC"),
            Bytes(u8"<?xml version=\"1.0\" encoding=\"UTF-8\"?><loc version=\"1.0\" src=\"www.morvane.example\">\r\n"
                  u8"\t<waypoint>\r\n"
                  u8"\t\t<coord lat=\"47.49999973086416\" lon=\"11.24999995133514\"/>\r\n"
                  u8"\t\t<name id=\"\">Tom &amp; Jerry&apos;s &lt;Cache&gt;</name>\r\n"
                  u8"\t\t<link text =\"Cache Details\">Über die Brücke</link>\r\n"
                  u8"\t\t<type>Geocache</type>\r\n"
                  u8"\t</waypoint>\r\n"
                  u8"\t<waypoint>\r\n"
                  u8"\t\t<coord lat=\"-33.49999946038260\" lon=\"-70.24999945419947\"/>\r\n"
                  u8"\t\t<type>shop</type>\r\n"
                  u8"\t</waypoint>\r\n"
                  u8"\t<waypoint>\r\n"
                  u8"\t\t<coord lat=\"47.99999994515201\" lon=\"10.99999955771232\"/>\r\n"
                  u8"\t</waypoint>\r\n"
                  u8"</loc>\r\n"));
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());
}

TEST_F(KmlLocWriters, ToursWithoutElements) {
  SamplePoint track;
  track.lon = 1000, track.lat = 2000;
  SamplePoint old = track;
  // Unlike the plain track point, this one has a symbol and a name, yet it must export nothing
  // when stored in a tour of format 5.
  old.symbol = "Geocache", old.name = u"Mill";
  const WString plain = testing::WriteTour(env, u"\\Plain.TUR", {track});
  const WString five = testing::WriteOldTour(env, u"\\Five.TUR", 5, {old});
  for (const WString& path : {plain, five}) {
    auto tour = LoadTour(path);
    // The exporter is a temporary that is destroyed at the end of this statement, so the file can
    // be read after the loop.
    EXPECT_EQ(KmlExporter(tour.get(), u"\\Out\\", true).exported, 0);
    EXPECT_EQ(LocExporter(tour.get(), u"\\Out\\", true).exported, 0);
  }
  // A tour with nothing to export still produces a complete document. Its empty description is
  // written as an empty element, whereas a placemark leaves an empty one out.
  EXPECT_EQ(env.Read(u"\\Out\\Plain.KML"), KmlStart("Plain", "") + kKmlEnd);
  EXPECT_EQ(env.Read(u"\\Out\\Five.KML"), KmlStart("Five", "") + kKmlEnd);
  const std::string emptyLoc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><loc version=\"1.0\" src=\"www.morvane.example\">\r\n</loc>\r\n";
  EXPECT_EQ(env.Read(u"\\Out\\Plain.LOC"), emptyLoc);
  EXPECT_EQ(env.Read(u"\\Out\\Five.LOC"), emptyLoc);
}

TEST_F(KmlLocWriters, NamedStampAndUnknownCategory) {
  SamplePoint stamp;
  stamp.lon = 1000, stamp.lat = 2000, stamp.altitude = 150, stamp.kind = SamplePoint::Stamp;
  stamp.name = u"Lunch";
  SamplePoint unknown = stamp;
  // The copy brings along the stamp's position, altitude and name. The name has to be cleared, or
  // "Lunch" would come before the description and break the last search.
  unknown.kind = SamplePoint::Category, unknown.category = 4000, unknown.name.clear();
  unknown.description = u"it's here";
  auto tour = LoadTour(testing::WriteTour(env, u"\\N.TUR", {stamp, unknown}));
  { KmlExporter kml(tour.get(), u"\\", true); }
  const std::string kml = env.Read(u"\\N.KML");
  // One name per placemark: the stamp's own.
  EXPECT_NE(kml.find("\t\t<Placemark>\r\n\t\t\t<name>Lunch</name>\r\n\t\t\t<Point>\r\n"), std::string::npos) << kml;
  // The time text must be absent from the whole file: a stamp's own name replaces it instead of
  // joining it.
  EXPECT_EQ(kml.find("TimeStamp:"), std::string::npos);
  // A code the category table lacks gives no style.
  EXPECT_NE(kml.find("\t\t<Placemark>\r\n\t\t\t<description>it&apos;s here</description>\r\n\t\t\t<Point>\r\n"),
            std::string::npos)
      << kml;
}

}  // namespace
}  // namespace qf
