/*
 * Turns tour files into flat vectors ready for drawing and works out figures over them. Refresh
 * reads each visible list into a cached entry, joins the entries into points_ and reads the chosen
 * track into track_. Stamps of file size and modification time decide whether an entry is kept or
 * read again, so Refresh has to run before the points or the track are looked at. ReadTrack,
 * ProfileStatsOf and NearestSample keep no state between calls.
 */
#include "views/TrackingScene.h"

#include <algorithm>

#include "geo/Geo.h"
#include "io/CacheStatus.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "pois/WaypointList.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"
#include "tours/TourWalker.h"

namespace qf {

namespace {

// The walk of a track: every point on it, its altitude in cm whatever the
// file's version, the distance summed inside the segments.
class TrackReader final : public TourWalker {
 public:
  explicit TrackReader(Tour* walked) : TourWalker(walked) {}
  std::vector<TrackSample> samples;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    // The base class has already seen the point; a relocated copy or stand-alone point just adds
    // no sample, and so no distance either.
    if (p.IsRelocatedCopy() || (p.flags & kPointStandAlone)) return;
    TrackSample s;
    s.position = GeoPoint{p.lon, p.lat};
    // Altitudes from files below version 7 are multiplied by 100 to reach cm, so 250 becomes
    // 25000. The unknown marker is tested first, since scaling would turn it into an ordinary
    // number.
    s.altitude = p.altitude == kUnknownAltitude ? kTrackAltitudeUnknown : version >= 7 ? p.altitude : p.altitude * 100;
    s.segmentStart = samples.empty() || (p.flags & kPointSegmentStart) != 0;
    // A segment start takes over the distance of the sample before, so the gap adds nothing: after
    // a segment ending at 1200 m the next one starts at 1200 m.
    s.distance = samples.empty() ? 0 : samples.back().distance;
    if (!samples.empty() && !(p.flags & kPointSegmentStart))
      s.distance += GeoDistance(samples.back().position, s.position);
    samples.push_back(s);
  }
};

}  // namespace

std::vector<TrackSample> ReadTrack(Tour* tour) {
  if (tour == nullptr) return {};
  // A reader of its own: the listed tour's file handle may belong to a
  // writer (an import, the recording) while the views read.
  Tour reading(tour->name, tour->path);
  TrackReader reader(&reading);
  reader.Walk();
  return std::move(reader.samples);
}

TrackProfileStats ProfileStatsOf(const std::vector<TrackSample>& track) {
  constexpr std::int32_t kThreshold = 500;  // cm
  TrackProfileStats stats;
  if (!track.empty()) stats.length = track.back().distance;
  std::int32_t reference = 0;
  for (const TrackSample& s : track) {
    if (s.altitude == kTrackAltitudeUnknown) continue;
    if (!stats.haveAltitude) {
      stats.haveAltitude = true;
      stats.minAltitude = stats.maxAltitude = reference = s.altitude;
      continue;
    }
    stats.minAltitude = std::min(stats.minAltitude, s.altitude);
    stats.maxAltitude = std::max(stats.maxAltitude, s.altitude);
    // The reference stays put until the change passes the threshold, so slow climbs still add up:
    // from 10000 cm, 10400 adds nothing, then 10600 adds 600 and becomes the reference. A change
    // of exactly 500 is not counted. The difference is taken in 64 bits because two 32-bit
    // altitudes can lie further apart than 32 bits hold.
    const std::int64_t change = static_cast<std::int64_t>(s.altitude) - reference;
    if (change > kThreshold) {
      stats.ascent += change;
      reference = s.altitude;
    } else if (change < -kThreshold) {
      stats.descent -= change;
      reference = s.altitude;
    }
  }
  return stats;
}

int NearestSample(const std::vector<TrackSample>& track, GeoPoint position) {
  int best = -1;
  double bestDistance = 0;
  for (std::size_t i = 0; i < track.size(); ++i) {
    const double d = GeoDistance(position, track[i].position);
    // The strict comparison keeps the first of equally near samples.
    if (best < 0 || d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

TrackingScene::FileStamp TrackingScene::StampOf(const Tour& tour) {
  FileStamp stamp;
  // When Stat gives nothing the stamp stays zero, so a file that remains absent compares as
  // unchanged and is not read at each call.
  if (auto info = Files().Stat(tour.path)) {
    stamp.size = info->size;
    stamp.modified = info->modified;
  }
  return stamp;
}

void TrackingScene::Refresh(Tour* trackTour) {
  std::vector<ListPoints> lists;
  bool changed = false;
  const WString fieldNotes = FieldNotesLocation();
  FileStamp notesStamp;
  if (auto info = Files().Stat(fieldNotes)) notesStamp = FileStamp{info->size, info->modified};
  // A logged visit changes what is drawn for every list.
  const bool notesChanged = notesStamp != fieldNotesStamp_;
  fieldNotesStamp_ = notesStamp;
  if (TourMapList* all = InstalledTourMapList()) {
    for (std::uint8_t type : {std::uint8_t{kTourMapTour}, std::uint8_t{kTourMapCacheList}}) {
      for (TourMap* item : all->Items(type)) {
        auto* tour = static_cast<Tour*>(item);
        if (!tour->visible) continue;
        ListPoints entry;
        entry.tour = tour;
        entry.stamp = StampOf(*tour);
        auto old = std::find_if(lists_.begin(), lists_.end(), [&](const ListPoints& l) { return l.tour == tour; });
        if (old != lists_.end() && old->stamp == entry.stamp && !notesChanged) {
          // This empties the old entry, which does no harm: lists_ is replaced as a whole below
          // and points_ holds copies.
          entry.points = std::move(old->points);
        } else {
          changed = true;
          // Read through a tour of its own (see ReadTrack); the points
          // refer to the listed tour.
          Tour reading(tour->name, tour->path);
          WaypointList waypoints;
          BuildWaypointList(waypoints, &reading);
          const CacheStatus status(tour->path, fieldNotes);
          entry.points.reserve(waypoints.Count());
          for (WaypointEntry& w : waypoints.entries) {
            ScenePoint p;
            p.position = GeoPoint{w.point.lon, w.point.lat};
            p.point = w.point;
            p.ref = std::move(w.ref);
            p.ref.tour = tour;
            // The symbol is settled here and stored with the point, which is why a change in the
            // field notes forces a new reading even of unchanged tour files.
            p.drawnSymbol = status.DisplaySymbol(p.ref.offset, w.point.lat, w.point.lon, p.ref.symbol);
            if (w.name) p.ref.name = std::move(*w.name);
            entry.points.push_back(std::move(p));
          }
        }
        lists.push_back(std::move(entry));
      }
    }
  }
  // Hiding or reordering lists changes the result without a file being read, hence the comparison
  // of the tours in order. The sizes are compared first, which keeps std::equal inside lists_.
  if (changed || lists.size() != lists_.size() ||
      !std::equal(lists.begin(), lists.end(), lists_.begin(),
                  [](const ListPoints& a, const ListPoints& b) { return a.tour == b.tour; })) {
    points_.clear();
    for (const ListPoints& l : lists) points_.insert(points_.end(), l.points.begin(), l.points.end());
  }
  lists_ = std::move(lists);

  const FileStamp stamp = trackTour != nullptr ? StampOf(*trackTour) : FileStamp{};
  // Without a tour the stamp is zero and ReadTrack returns an empty vector, so giving up the track
  // clears it once.
  if (trackTour != trackTour_ || stamp != trackStamp_) {
    track_ = ReadTrack(trackTour);
    trackTour_ = trackTour;
    trackStamp_ = stamp;
  }
}

}  // namespace qf
