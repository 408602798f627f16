/*
 * Turns the records of a tour into LOC waypoint elements. The constructor writes the document head
 * and then runs the whole export; OnRecord stages one element at a time in the base's buffer and
 * sends it with a single write, and the base's Close adds the footer.
 */
#include "io/LocExporter.h"

#include "io/XmlText.h"

namespace qf {

LocExporter::LocExporter(Tour* exportedTour, WStringView folder, bool quiet)
    : TourExporter(exportedTour, folder, quiet, u".LOC") {
  if (Inert()) return;
  WriteLine("%s<loc version=\"1.0\" src=\"%s\">\r\n", kXmlDeclaration, kMakerWebHost);
  Export();
}

// Close has to run here, while this class's WriteFooter can still be reached; from the base
// destructor the virtual call would no longer find it.
LocExporter::~LocExporter() { Close(); }

void LocExporter::WriteFooter() { WriteLine("</loc>\r\n"); }

std::uint32_t LocExporter::OnRecord(const TourRecord& record) {
  const std::uint32_t length = TourExporter::OnRecord(record);
  if (Inert() || !RecordsHaveOffsets(version)) return length;
  ++exported;
  staging_.clear();
  Put("\t<waypoint>\r\n");
  // "\t\t<coord lat=\"%.14f\" lon=\"%.14f\"/>\r\n"
  Put("\t\t<coord lat=\"");
  PutFixed(lastLat, 14);
  Put("\" lon=\"");
  PutFixed(lastLon, 14);
  Put("\"/>\r\n");
  if (const std::optional<WString> name = RecordName(record))
    PutF("\t\t<name id=\"\">%s</name>\r\n", XmlText(*name).c_str());
  if (const std::optional<WString> description = RecordDescription(record))
    PutF("\t\t<link text =\"Cache Details\">%s</link>\r\n", XmlText(*description).c_str());
  if (const std::optional<std::string> symbol = RecordSymbol(record))
    PutF("\t\t<type>%s</type>\r\n", XmlText(FromCodePage(*symbol)).c_str());
  Put("\t</waypoint>\r\n");
  WriteStaged();
  return length;
}

}  // namespace qf
