#pragma once
// Test support for writing tours: a fix source with a settable fix, a
// recording store kept in memory, and an environment that installs both
// with the tour test environment and resets the process-wide values the
// writers share.

#include <vector>

#include "TourFixture.h"
#include "tours/TourDocument.h"
#include "tours/TourWalker.h"

namespace qf::testing {

class FakeFixSource : public FixSource {
 public:
  FakeFixSource() {
    fix.position.longitude = 20000000;
    fix.position.latitude = 84000000;
    fix.position.altitude = 52000;
    fix.position.speed = 500;
    fix.position.fixMode = 3;
    fix.position.satsUsed = 6;
  }
  GpsFix Fix() const override { return fix; }
  GpsFix fix;
};

class MemoryRecordingStore : public RecordingStore {
 public:
  void Read(WString& p, RecordingState& counters) override {
    p = path;
    counters.pointCount = saved.pointCount;
    counters.startTime = saved.startTime;
    counters.distance = saved.distance;
  }
  void SaveCounters(const RecordingState* counters) override {
    ++counterSaves;
    saved = counters ? *counters : RecordingState{};
  }
  void SavePath(WStringView p) override { path = WString(p); }

  WString path;
  RecordingState saved;
  int counterSaves = 0;
};

class TourWriteEnv : public TourTestEnv {
 public:
  TourWriteEnv() {
    SetRecordingStore(&store);
    SetLastTimeMark(0);
    ConverterTimeCounter() = 841320537;
  }
  ~TourWriteEnv() {
    SetRecordingStore(nullptr);
    InstallTourMapList(nullptr);
  }

  // Walks a tour file from scratch.
  struct Walked {
    bool ok = false;
    bool truncated = false;
    std::string trace;
    std::vector<WalkEvent> events;
    std::vector<TourPoint> points;
    std::vector<TourRecord> records;
    std::uint32_t version = 0;
  };
  Walked Walk(WStringView path) const {
    Tour tour(u"w", path);
    RecordingWalker walker(&tour);
    Walked w;
    w.ok = walker.Walk();
    w.truncated = walker.truncated;
    w.trace = walker.Trace();
    w.events = walker.events;
    w.points = walker.Points();
    w.records = walker.Records();
    w.version = walker.version;
    return w;
  }

  MemoryRecordingStore store;
};

// Every block header's length word against the distance to the next one
// (the last header keeps what it has); true when all agree.
inline bool BlockLengthsAgree(const std::vector<WalkEvent>& events, std::uint32_t* blocks = nullptr) {
  std::vector<const WalkEvent*> headers;
  for (const WalkEvent& e : events)
    if (e.kind == WalkEvent::Block) headers.push_back(&e);
  if (blocks) *blocks = static_cast<std::uint32_t>(headers.size());
  for (std::size_t i = 0; i + 1 < headers.size(); ++i)
    if (headers[i]->value != headers[i + 1]->offset - headers[i]->offset - 24) return false;
  return true;
}

}  // namespace qf::testing
