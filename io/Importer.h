#pragma once
// One import of a foreign file (GPX, KML, LOC, TXT) into the tour the import
// driver prepared. Every import keeps its own state in its own object and
// runs on its own worker thread, so that imports running side by side never
// share parser state.
//
// The life of an import: the driver constructs the importer with the
// document, calls Start() (which opens the source, shows the progress
// window and starts the worker); the worker runs Parse() and then the
// common end: progress window closed, summary shown, tour marked loaded,
// document saved and closed, tour handed on through the driver, the
// finished event signalled.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/DeviceFile.h"
#include "platform/Text.h"

namespace qf {

class CacheDetailsWriter;
class ImportDriver;
class ProgressDialog;
class TourDocument;

class Importer {
 public:
  Importer(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath);
  virtual ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Opens the source for reading. False when it cannot be opened: nothing
  // is started, no progress window and no summary appear. Otherwise creates
  // the progress window with ProgressText() and starts the worker.
  bool Start();
  // A file met in a folder that stores nothing makes no new list beside
  // it (a plain text file is no point list); a list already there is still
  // replaced, as by a file chosen alone. Set before Start().
  void MakeNoEmptyNewList() { noEmptyNewList_ = true; }
  // Waits for the worker to end (the driver joins finished imports).
  void Join();
  bool Finished() const;

  std::int32_t TrackPoints() const { return trackPoints_; }
  std::int32_t Waypoints() const { return waypoints_; }
  const WString& SourcePath() const { return sourcePath_; }

 protected:
  // "Importing GPX file..." and its kin.
  virtual WStringView ProgressText() const = 0;
  // The worker's parse of Source() into Document(). Returns when the source
  // is consumed or a fatal error was reported; what was stored is kept.
  virtual void Parse() = 0;

  TourDocument& Document() { return *document_; }
  DeviceFile& Source() { return source_; }
  std::uint64_t SourceSize() const { return sourceSize_; }
  // Moves the progress bar to consumed * 100 / SourceSize().
  void SetProgress(std::uint64_t consumed);
  // A top-most message box without owner captioned "Tour Import" (or
  // caption); the import counts as ended by an error.
  void ShowImportError(WStringView text, WStringView caption = {});

  // The details of the list's geocaches, written beside it (null: none).
  // Put in place when the list replaces the previous one; without a
  // writer a replaced list's old details file is removed.
  CacheDetailsWriter* Details() { return details_.get(); }
  // Whether the driver keeps cache details (the "CacheDetails" setting).
  bool WantsDetails() const;
  // GPX tracks and routes are kept as track points.
  bool WantsTracks() const;

  std::int32_t trackPoints_ = 0;
  std::int32_t waypoints_ = 0;
  std::unique_ptr<CacheDetailsWriter> details_;

 private:
  void Run();
  void Finish();

  ImportDriver& driver_;
  std::unique_ptr<TourDocument> document_;
  WString sourcePath_;
  DeviceFile source_;
  std::uint64_t sourceSize_ = 0;
  std::unique_ptr<ProgressDialog> progress_;
  std::thread worker_;
  std::atomic<bool> finished_{false};
  bool errorReported_ = false;  // worker only
  bool noEmptyNewList_ = false;
  int lastPercent_ = -1;        // worker only
};

}  // namespace qf
