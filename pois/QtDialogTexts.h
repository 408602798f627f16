#pragma once
// Texts of the POI and Manager dialogs: from the string table (so that the
// language module translates them), with the English text where the table
// has none.

#include <QString>

#include "platform/StringTable.h"

namespace qf {

inline QString DialogText(unsigned id, const char16_t* fallback) {
  const WString s = LoadString(id);
  const WStringView t = s.empty() ? WStringView(fallback) : WStringView(s);
  return QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size()));
}

// The dialogs' own strings.
enum DialogString : unsigned {
  kStrRename = 41700,
  kStrDelete = 41701,
  kStrMove = 41702,
  kStrOnOff = 41703,
  kStrSelected = 41704,
  kStrExport = 41705,
  kStrProperties = 41707,
  kStrSort = 41708,
  kStrGeoCachePage = 41709,
  kStrSearchPaths = 41710,
  kStrAdd = 41711,
  kStrSearchNew = 41712,
  kStrEnglish = 41714,
  kStrGerman = 41715,
  kStrPosition = 41716,
  kStrCurrentGpsPosition = 41717,
  kStrDeletePoi = 41718,
  kStrIsolated = 41719,
  kStrHeight = 41720,
  kStrWgs84 = 41721,
  kStrUtm = 41722,
  kStrEnterPosition = 41723,
  kStrSelectPoi = 41724,
  kStrCancel = 41725,
  kStrOk = 41726,
  kStrLanguage = 41729,
  kStrDeleting = 41730,
  kStrOldName = 41731,
  kStrNewName = 41732,
  kStrNoLists = 41733,
};

}  // namespace qf
