#pragma once
// The choices of the "Tour Export" dialog, kept for the run of the program
// (never stored): which writers run, the GPX minor version and the target
// folder. The dialog's last choices are the next defaults.

#include "platform/Text.h"

namespace qf {

struct ExportOptions {
  bool gpx = true;
  bool kml = false;
  bool loc = false;
  bool txt = false;
  bool speedTag = true;  // "with <speed>-tag": kept and shown, no writer output depends on it
  char gpxMinor = '1';   // '1' GPX 1.1, '0' GPX 1.0
  // The GPX file also holds the tour's track points as a track after the
  // waypoints, a trkseg for each segment ("GpxTracks" of the settings).
  bool gpxTracks = true;
  WString folder;  // target folder; ends with a backslash once chosen

  // The process's options, created with the defaults at first use.
  static ExportOptions& Instance();
};

}  // namespace qf
