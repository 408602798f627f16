/*
 * Writes a tour as a KML document: a fixed header with styles, one folder named after the tour,
 * and a placemark for each record that passes the checks. The constructor does the whole export,
 * writing the opening elements and then calling Export(), while the destructor calls Close().
 * OnRecord builds a placemark from the record's texts and the position members lastLon, lastLat
 * and lastElevation, which it reads but does not set itself. The footer closes what the
 * constructor left open, so the two must change together.
 */
#include "io/KmlExporter.h"

#include <vector>

#include "io/XmlText.h"
#include "platform/DeviceClock.h"

namespace qf {

namespace {

// Written in array order, each entry bringing its own indentation and line break.
constexpr const char* kStyleLines[] = {
    "\t<Style id=\"khStyle6482009246512\">\r\n",
    "\t\t<IconStyle id=\"khIconStyle650\">\r\n",
    "\t\t\t<Border id=\"khBorder651\">\r\n",
    "\t\t\t</Border>\r\n",
    "\t\t\t<Icon>\r\n",
    "\t\t\t</Icon>\r\n",
    "\t\t</IconStyle>\r\n",
    "\t\t<LineStyle id=\"khLineStyle653\">\r\n",
    "\t\t\t<antialias>0</antialias>\r\n",
    "\t\t</LineStyle>\r\n",
    "\t\t<PolyStyle id=\"khPolyStyle654\">\r\n",
    "\t\t\t<fill>0</fill>\r\n",
    "\t\t\t<outline>0</outline>\r\n",
    "\t\t</PolyStyle>\r\n",
    "\t</Style>\r\n",
    "\t<Style id=\"tour20960457\">\r\n",
    "\t\t<IconStyle>\r\n",
    "\t\t\t<Icon>\r\n",
    "\t\t\t</Icon>\r\n",
    "\t\t</IconStyle>\r\n",
    "\t</Style>\r\n",
    "\t<Style id=\"tutorial20960456\">\r\n",
    "\t\t<IconStyle>\r\n",
    "\t\t\t<Icon>\r\n",
    "\t\t\t</Icon>\r\n",
    "\t\t</IconStyle>\r\n",
    "\t</Style>\r\n",
};

}  // namespace

KmlExporter::KmlExporter(Tour* exportedTour, WStringView folder, bool quiet)
    : TourExporter(exportedTour, folder, quiet, u".KML") {
  // An inert exporter writes no header and never starts the export.
  if (Inert()) return;
  WriteLine("%s\r\n", kXmlDeclaration);
  WriteLine("<kml xmlns=\"%s\">\r\n", kKmlNamespace);
  WriteLine("<Document>\r\n");
  WriteLine("\t<name>%s</name>\r\n", kApplicationName);
  WriteLine("\t<description>%s</description>\r\n", kMakerWebAddress);
  for (const char* line : kStyleLines) WriteLine("%s", line);
  WriteLine("\t<Folder>\r\n");
  WriteLine("\t\t<name>%s</name>\r\n", XmlText(TourName()).c_str());
  WriteLine("\t\t<description>%s</description>\r\n", XmlText(TourDescription()).c_str());
  WriteLine("\t\t<visibility>0</visibility>\r\n");
  // Must stay last: placemarks belong inside the folder opened above.
  Export();
}

// Close() runs here because virtual calls from the base destructor would no longer reach this
// class's overrides.
KmlExporter::~KmlExporter() { Close(); }

// Closes the constructor's open elements, innermost first.
void KmlExporter::WriteFooter() {
  WriteLine("\t</Folder>\r\n");
  WriteLine("</Document>\r\n");
  WriteLine("</kml>\r\n");
}

std::uint32_t KmlExporter::OnRecord(const TourRecord& record) {
  const std::uint32_t length = TourExporter::OnRecord(record);
  // The base class's length is returned even for a record that gets no placemark; such a record is
  // not counted in exported either.
  if (Inert() || !RecordsHaveOffsets(version)) return length;
  ++exported;
  Put("\t\t<Placemark>\r\n");
  std::vector<std::uint8_t> nameScratch;
  const auto name = RecordNameBytes(record, nameScratch);
  // An empty text area, or one that ends at its first unit.
  const bool unnamed = !name || name->size() < 2 || ((*name)[0] | (*name)[1]) == 0;
  // Other records with an empty name area still get an empty name element; without a name area
  // they get none.
  if (record.IsTimeStamp() && unnamed) {
    // A placemark has one name: a stamp without a name of its own is named
    // by its time.
    const CalendarTime t = FromSeconds1980(record.time);
    // Only the minute is padded: 9:05 on 3 July 2024 gives "TimeStamp: 9:05 3/7/2024".
    PutF("\t\t\t<name>TimeStamp: %d:%2.2d %d/%d/%d</name>\r\n", t.hour, t.minute, t.day, t.month, t.year);
  } else if (name) {
    Put("\t\t\t<name>");
    AppendXmlTextFromBlock(staging_, name->data(), name->size());
    Put("</name>\r\n");
  }
  std::vector<std::uint8_t> scratch;
  if (const auto description = RecordDescriptionBytes(record, scratch)) {
    Put("\t\t\t<description>");
    AppendXmlTextFromBlock(staging_, description->data(), description->size());
    Put("</description>\r\n");
  }
  if (const std::string* symbol = RecordSymbolXml(record)) {
    Put("\t\t\t<styleUrl>");
    Put(*symbol);
    Put("</styleUrl>\r\n");
  }
  Put("\t\t\t<Point>\r\n");
  Put("\t\t\t\t<coordinates>\r\n");
  // "\t\t\t\t%.14f, %.14f, %d.%2.2d\r\n"; an unknown altitude is left out
  // (KML's two-number tuple), not written as a height.
  Put("\t\t\t\t");
  // KML puts longitude before latitude.
  PutFixed(lastLon, 14);
  Put(", ");
  PutFixed(lastLat, 14);
  if (lastElevation != kUnknownAltitude) {
    Put(", ");
    Put(FormatElevation(lastElevation));
  }
  Put("\r\n");
  Put("\t\t\t\t</coordinates>\r\n");
  Put("\t\t\t</Point>\r\n");
  Put("\t\t</Placemark>\r\n");
  ElementStaged();
  return length;
}

}  // namespace qf
