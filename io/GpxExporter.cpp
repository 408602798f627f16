/*
 * Turns one tour into a GPX 1.0 or 1.1 document, staging waypoints as records are met and, on
 * request, adding a track from a second walk. Construction does nearly all the work: it writes the
 * header, names the marks of earlier exports and runs the walk, whose overrides stage the
 * elements. Destruction closes the file, and the footer is the place for the track because
 * waypoints have to come first. A flag set during the first walk tells the footer whether a second
 * one is worthwhile.
 */
#include "io/GpxExporter.h"

#include <functional>

#include "geo/Geo.h"
#include "io/XmlText.h"
#include "platform/DeviceClock.h"
#include "tours/TourWalker.h"

namespace qf {

GpxExporter::GpxExporter(Tour* exportedTour, WStringView folder, bool quiet)
    : GpxExporter(exportedTour, folder, quiet, ExportOptions::Instance().gpxMinor) {}

// Any minor other than '0' becomes '1' here, so the version attribute, the namespace and the
// schema location built from it agree.
GpxExporter::GpxExporter(Tour* exportedTour, WStringView folder, bool quiet, char minor, bool withTrack)
    : TourExporter(exportedTour, folder, quiet, u".GPX"), minor_(minor == '0' ? '0' : '1'), withTrack_(withTrack) {
  if (Inert()) return;
  const char m = minor_;
  WriteLine("%s\r\n", kXmlDeclaration);
  WriteLine(
      "<gpx version=\"1.%c\" creator=\"Tessory %s\" xmlns=\"http://www.topografix.com/GPX/1/%c\" "
      "xmlns:xsi=\"%s\" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/%c "
      "http://www.topografix.com/GPX/1/%c/gpx.xsd\">\r\n",
      m, kMakerWebAddress, m, kXmlSchemaInstanceNamespace, m, m);
  const std::string name = XmlText(TourName());
  const std::string description = XmlText(TourDescription());
  // GPX 1.0 and 1.1 exports of the tour replace each other.
  MarkEarlierExports(std::string(kXmlDeclaration) + "\r\n<gpx version=\"1.");
  // This text has to stay equal to the creator attribute in the header above, or the mark no
  // longer matches.
  MarkEarlierExports(Format("creator=\"Tessory %s\"", kMakerWebAddress));
  // The mark begins at the tag, without indentation, because the name sits one tab deep in 1.0 and
  // two tabs deep in 1.1.
  MarkEarlierExports("<name>" + name + "</name>\r\n");
  if (m == '0') {
    WriteLine("\t<name>%s</name>\r\n", name.c_str());
    WriteLine("\t<desc>%s</desc>\r\n", description.c_str());
  } else {
    WriteLine("\t<metadata>\r\n");
    WriteLine("\t\t<name>%s</name>\r\n", name.c_str());
    WriteLine("\t\t<desc>%s</desc>\r\n", description.c_str());
    WriteLine("\t</metadata>\r\n");
  }
  Export();
}

// Close belongs in this destructor: once the base destructor runs, a virtual call no longer
// reaches this class's WriteFooter.
GpxExporter::~GpxExporter() { Close(); }

void GpxExporter::WriteFooter() {
  if (withTrack_ && trackPointSeen_) WriteTrack();
  WriteLine("</gpx>\r\n");
}

namespace {

// The points on the track in file order, with the version that tells their
// height's unit; stand-alone waypoints and the placeholders of relocated
// points are left out.
class TrackPointWalk final : public TourWalker {
 public:
  using Each = std::function<void(const TourPoint& point, std::uint32_t version)>;
  TrackPointWalk(Tour* walked, bool (*onTrack)(const TourPoint&), Each each)
      : TourWalker(walked), onTrack_(onTrack), each_(std::move(each)) {}

 protected:
  // No statistics: only the points are wanted.
  void OnPoint(const TourPoint& p) override {
    // The callback gets this walk's version as an argument, since inside the exporter's lambda the
    // plain name would mean the exporter's own.
    if (onTrack_(p)) each_(p, version);
  }

 private:
  bool (*onTrack_)(const TourPoint&);
  Each each_;
};

}  // namespace

// Both walks use this one test, so trackPointSeen_ foretells whether the second walk will find a
// point.
bool GpxExporter::OnTrack(const TourPoint& point) {
  return !point.IsRelocatedCopy() && !(point.flags & kPointStandAlone);
}

void GpxExporter::OnPoint(const TourPoint& point) {
  TourExporter::OnPoint(point);
  if (OnTrack(point)) trackPointSeen_ = true;
}

void GpxExporter::WriteTrack() {
  // The track is opened by its first point, whose own segment flag is then ignored, so no empty
  // trkseg comes first. Three points flagged start, none, start give two segments, of two points
  // and one.
  bool open = false;
  TrackPointWalk walk(tour, &GpxExporter::OnTrack, [&](const TourPoint& p, std::uint32_t pointVersion) {
    if (!open) {
      Put("\t<trk>\r\n\t\t<name>");
      AppendXmlText(staging_, TourName());
      Put("</name>\r\n\t\t<trkseg>\r\n");
      open = true;
    } else if (p.flags & kPointSegmentStart) {
      Put("\t\t</trkseg>\r\n\t\t<trkseg>\r\n");
    }
    Put("\t\t\t<trkpt lat=\"");
    PutFixed(GeoToDegrees(p.lat), 14);
    Put("\" lon=\"");
    PutFixed(GeoToDegrees(p.lon), 14);
    Put("\">\r\n");
    if (p.altitude != kUnknownAltitude) {
      Put("\t\t\t\t<ele>");
      // Heights of metric versions are scaled to the unit of the others: 250 becomes 25000. The
      // unknown mark is tested before scaling, which would change it.
      Put(FormatElevation(UsesMetricUnits(pointVersion) ? p.altitude * 100 : p.altitude));
      Put("</ele>\r\n");
    }
    // A time of 0 means the point has none, so the element is left out.
    if (p.time != 0) {
      const CalendarTime t = FromSeconds1980(p.time);
      PutF("\t\t\t\t<time>%d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2dZ</time>\r\n", t.year, t.month, t.day, t.hour, t.minute,
           t.second);
    }
    Put("\t\t\t</trkpt>\r\n");
    ElementStaged();
  });
  walk.Walk();
  if (open) Put("\t\t</trkseg>\r\n\t</trk>\r\n");
  // The closing tags are only staged too, so they are written out here, ahead of the footer's last
  // line.
  WriteStaged();
}

std::uint32_t GpxExporter::OnRecord(const TourRecord& record) {
  const std::uint32_t length = TourExporter::OnRecord(record);
  // Records without offsets give no waypoint and are not counted, but the base's length is still
  // returned to the walk.
  if (Inert() || !RecordsHaveOffsets(version)) return length;
  ++exported;
  // "\t<wpt lat=\"%.14f\" lon=\"%.14f\">\r\n"
  Put("\t<wpt lat=\"");
  PutFixed(lastLat, 14);
  Put("\" lon=\"");
  PutFixed(lastLon, 14);
  Put("\">\r\n");
  // An unknown altitude has no ele element (rather than a height of
  // -1000 m).
  if (lastElevation != kUnknownAltitude) {
    Put("\t\t<ele>");
    Put(FormatElevation(lastElevation));
    Put("</ele>\r\n");
  }
  if (record.IsTimeStamp()) {
    const CalendarTime t = FromSeconds1980(record.time);
    PutF("\t\t<time>%d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2dZ</time>\r\n", t.year, t.month, t.day, t.hour, t.minute, t.second);
  }
  // Name and description have a scratch buffer each, because both are held until they are staged
  // below.
  const auto name = RecordNameBytes(record, nameScratch_);
  const auto description = RecordDescriptionBytes(record, descriptionScratch_);
  // The schema puts sym after name and desc; a stamp without texts keeps
  // its sym right after the time.
  const bool stampSymbolLast = record.IsTimeStamp() && (name || description);
  if (record.IsTimeStamp() && !stampSymbolLast) Put("\t\t<sym>TimeStamp</sym>\r\n");
  if (name) {
    Put("\t\t<name>");
    AppendXmlTextFromBlock(staging_, name->data(), name->size());
    Put("</name>\r\n");
  }
  if (description) {
    Put("\t\t<desc>");
    AppendXmlTextFromBlock(staging_, description->data(), description->size());
    Put("</desc>\r\n");
  }
  if (stampSymbolLast) Put("\t\t<sym>TimeStamp</sym>\r\n");
  if (const std::string* symbol = RecordSymbolXml(record)) {
    Put("\t\t<sym>");
    Put(*symbol);
    Put("</sym>\r\n");
  }
  Put("\t</wpt>\r\n");
  ElementStaged();
  return length;
}

}  // namespace qf
