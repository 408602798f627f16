/*
 * Writes a tour's annotated points as LOC waypoint elements. The constructor writes the root
 * element and runs the export, OnRecord stages one element at a time, and the footer follows on
 * destruction.
 */
#include "io/LocExporter.h"

#include <vector>

#include "io/XmlText.h"

namespace qf {

LocExporter::LocExporter(Tour* exportedTour, WStringView folder, bool quiet)
    : TourExporter(exportedTour, folder, quiet, u".LOC") {
  if (Inert()) return;
  WriteLine("%s<loc version=\"1.0\" src=\"%s\">\r\n", kXmlDeclaration, kMakerWebHost);
  Export();
}

// Close() is called here, not left to the base destructor: by then a virtual call would no longer
// reach this class's WriteFooter.
LocExporter::~LocExporter() { Close(); }

void LocExporter::WriteFooter() { WriteLine("</loc>\r\n"); }

std::uint32_t LocExporter::OnRecord(const TourRecord& record) {
  const std::uint32_t length = TourExporter::OnRecord(record);
  if (Inert() || !RecordsHaveOffsets(version)) return length;
  ++exported;
  Put("\t<waypoint>\r\n");
  // "\t\t<coord lat=\"%.14f\" lon=\"%.14f\"/>\r\n"
  Put("\t\t<coord lat=\"");
  PutFixed(lastLat, 14);
  Put("\" lon=\"");
  PutFixed(lastLon, 14);
  Put("\"/>\r\n");
  std::vector<std::uint8_t> scratch;
  // Both texts share scratch, so the name is staged before the description is fetched.
  if (const auto name = RecordNameBytes(record, scratch)) {
    Put("\t\t<name id=\"\">");
    AppendXmlTextFromBlock(staging_, name->data(), name->size());
    Put("</name>\r\n");
  }
  if (const auto description = RecordDescriptionBytes(record, scratch)) {
    Put("\t\t<link text =\"Cache Details\">");
    AppendXmlTextFromBlock(staging_, description->data(), description->size());
    Put("</link>\r\n");
  }
  if (const std::string* symbol = RecordSymbolXml(record)) {
    Put("\t\t<type>");
    Put(*symbol);
    Put("</type>\r\n");
  }
  Put("\t</waypoint>\r\n");
  ElementStaged();
  return length;
}

}  // namespace qf
