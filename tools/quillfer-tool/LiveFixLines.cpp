#include "tools/quillfer-tool/LiveFixLines.h"

namespace qf::tool {

void LiveFixLines::OnSentence(const NmeaParseResult& result) {
  if (result.type != NmeaType::Gga || result.outcome != NmeaOutcome::Accepted) return;
  std::unique_lock lock(mutex_);
  ++waiting_;
  decided_.wait(lock, [&] { return port_ != nullptr || abandoned_; });
  --waiting_;
  if (port_ == nullptr) return;
  // The observer runs right after the sentence, so the port's working fix
  // is exactly the one this GGA completed.
  GpsFix fix;
  port_->CopyFix(fix);
  print_(fix, port_->SmoothedCourse());
}

void LiveFixLines::Start(const GpsPort& port) {
  {
    std::lock_guard lock(mutex_);
    port_ = &port;
  }
  decided_.notify_all();
}

void LiveFixLines::Abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  decided_.notify_all();
}

int LiveFixLines::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace qf::tool
