#pragma once
// What the tracking and profile views draw, read from the tour files: the
// waypoints of every visible list (tours and cache lists of the installed
// tour list), found caches marked from the field notes, and the track of one
// list (its points on the track, with the distance along it and the
// altitude). A file is walked again only when its size or modification time
// (or the field notes') changed, so a repaint with ten thousand caches costs
// a stat per list, not a walk.
#include <cstdint>
#include <vector>

#include "geo/GeoPoint.h"
#include "pois/PointRef.h"
#include "tours/TourFormat.h"

namespace qf {

class Tour;

struct ScenePoint {
  GeoPoint position;
  PointRef ref;  // tour, point offset, symbol and name
  TourPoint point{TourPoint::NoTime{}};
  // The symbol drawn: the found symbol for a cache the field notes log as
  // found, else the point's own (ref.symbol, which the tour file keeps).
  std::string drawnSymbol;
};

struct TrackSample {
  GeoPoint position;
  std::int32_t altitude = 0;  // cm; kTrackAltitudeUnknown when the point has none
  double distance = 0;        // metres along the track from its first point
  bool segmentStart = false;  // no line from the sample before
};
inline constexpr std::int32_t kTrackAltitudeUnknown = INT32_MIN;

// The profile's figures over the samples with a known altitude.
struct TrackProfileStats {
  bool haveAltitude = false;
  std::int32_t minAltitude = 0, maxAltitude = 0;  // cm
  std::int64_t ascent = 0, descent = 0;           // cm
  double length = 0;                              // metres
};
// Ascent and descent count a change only once it exceeds 5 m from the last
// counted altitude, so that receiver noise on a flat walk adds nothing while
// a small hill still counts (the tour statistics of the info command keep
// their coarser 25 m).
TrackProfileStats ProfileStatsOf(const std::vector<TrackSample>& track);

// The sample nearest to a position (-1 for an empty track).
int NearestSample(const std::vector<TrackSample>& track, GeoPoint position);

// The points of one tour file's track (stand-alone waypoints left out).
std::vector<TrackSample> ReadTrack(Tour* tour);

class TrackingScene {
 public:
  // Reads again what changed since the last call: the visible lists, and
  // the track of trackTour (null: no track).
  void Refresh(Tour* trackTour);

  const std::vector<ScenePoint>& Points() const { return points_; }
  const std::vector<TrackSample>& Track() const { return track_; }

 private:
  struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct ListPoints {
    const Tour* tour = nullptr;
    FileStamp stamp;
    std::vector<ScenePoint> points;
  };
  static FileStamp StampOf(const Tour& tour);

  std::vector<ListPoints> lists_;
  FileStamp fieldNotesStamp_;
  std::vector<ScenePoint> points_;
  const Tour* trackTour_ = nullptr;
  FileStamp trackStamp_;
  std::vector<TrackSample> track_;
};

}  // namespace qf
