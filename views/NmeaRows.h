#pragma once
// The rows of the NMEA view: the latest sentence of every sentence type, in
// the order the types were first heard. A row's key is the sentence's first
// 6 characters ("$GPGGA"); a satellite message (GSV of any talker) keys by
// its first 10 ("$GLGSV,3,2") and, in NMEA 4.10, its signal id, so that
// every part of every system's satellite message keeps a row of its own.
// Rows never move and are never dropped for the rest of the run.

#include <vector>

#include "platform/Text.h"

namespace qf {

struct NmeaRow {
  WString key;
  WString text;
  bool checksumOk = true;
};

class NmeaRowTable {
 public:
  static WString KeyOf(WStringView sentence);
  // True when the two hexadecimal digits after '*' match the sentence's
  // checksum (false without them).
  static bool ChecksumMatches(WStringView sentence);

  // Takes the sentences of one read round; the rows whose text changed
  // (new rows included), each once, in row order.
  std::vector<int> Take(const std::vector<WString>& sentences);

  int Count() const { return static_cast<int>(rows_.size()); }
  const NmeaRow& Row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
  // The row of a key, -1 when none has it.
  int Find(WStringView key) const;

 private:
  std::vector<NmeaRow> rows_;
};

}  // namespace qf
