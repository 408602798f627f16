#pragma once
// Whether the Manager's destination is a cache the field notes log as
// found, for the geocaching view. The destination list's details are read
// once per list (again when its files change), the field notes again when
// their file changed: asking at every fix costs two file stats.

#include <cstdint>
#include <memory>

#include "platform/Text.h"

namespace qf {

class CacheStatus;
class Manager;
class Tour;

class FoundDestination {
 public:
  FoundDestination();
  ~FoundDestination();

  // fieldNotesPath: the program's field-notes file.
  bool IsFound(const Manager& manager, const WString& fieldNotesPath);

 private:
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const WString& path);

  const Tour* tour_ = nullptr;
  WString tourPath_;
  Stamp tourStamp_, detailsStamp_, notesStamp_;
  WString notesPath_;
  std::int32_t lat_ = 0, lon_ = 0;
  bool known_ = false;  // the answer below is for the key above
  bool found_ = false;
  std::unique_ptr<CacheStatus> status_;
};

}  // namespace qf
