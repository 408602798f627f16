#pragma once
// Whether the Manager's destination is a cache the field notes log as
// found, for the geocaching view. The destination's code is read from its
// list's details file when the destination (or the list's files) change,
// only that cache's records kept; the field notes again when their file
// changed: asking at every fix costs three file stats.

#include <cstdint>
#include <memory>

#include "platform/Text.h"

namespace qf {

class FieldNotes;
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

  // What the code below was read for.
  const Tour* tour_ = nullptr;
  WString tourPath_;
  Stamp tourStamp_, detailsStamp_;
  std::int32_t lat_ = 0, lon_ = 0;
  bool known_ = false;
  WString code_;  // empty: no cache with details

  WString notesPath_;
  Stamp notesStamp_;
  std::unique_ptr<FieldNotes> notes_;
};

}  // namespace qf
