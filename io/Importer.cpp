#include "io/Importer.h"

#include <mutex>

#include "io/CacheDetails.h"
#include "io/ImportDriver.h"
#include "io/ProgressDialogModel.h"
#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {

namespace {

// A text of the string table in the current language (the English one
// when the table has none).
WString TableText(unsigned id, const char16_t* english) {
  WString text = LoadString(id);
  return text.empty() ? WString(english) : text;
}

MessageBoxRequest ImportBox(WString text, const WString& source) {
  MessageBoxRequest box;
  box.text = std::move(text);
  box.subject = source;
  box.caption = TableText(40089, u"Tour Import");
  box.topMost = true;
  box.withoutOwner = true;  // shown from the worker
  return box;
}

}  // namespace

Importer::Importer(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath)
    : driver_(driver), document_(std::move(document)), sourcePath_(std::move(sourcePath)) {
  // An import appends thousands of entries: forcing each to storage would
  // cost more than the parse. The file is synced once, at the end.
  if (document_) document_->syncAtEnd = true;
}

Importer::~Importer() { Join(); }

bool Importer::WantsDetails() const { return driver_.cacheDetails; }
bool Importer::WantsTracks() const { return driver_.gpxTracks; }

bool Importer::Start() {
  if (worker_.joinable() || !document_ || !document_->tour) return false;
  FileError error = FileError::None;
  source_ = Files().Open(sourcePath_, FileOpen::Read, &error);
  if (!source_.IsOpen()) {
    DebugPrint("Importer: cannot open %s (%s)", ToUtf8(sourcePath_).c_str(), FileErrorName(error));
    return false;
  }
  sourceSize_ = source_.Size().value_or(0);
  progress_ = std::make_unique<ProgressDialog>();
  progress_->Create(ProgressText(), false);
  const std::size_t cut = sourcePath_.find_last_of(u'\\');
  progress_->SetTitle(cut == WString::npos ? WStringView(sourcePath_) : WStringView(sourcePath_).substr(cut + 1));
  worker_ = std::thread([this] { Run(); });
  return true;
}

void Importer::Join() {
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool Importer::Finished() const { return finished_.load(); }

void Importer::SetProgress(std::uint64_t consumed) {
  const std::uint64_t percent = sourceSize_ == 0 ? 100 : consumed * 100 / sourceSize_;
  const int shown = percent > 100 ? 100 : static_cast<int>(percent);
  if (shown == lastPercent_ || !progress_) return;
  lastPercent_ = shown;
  progress_->SetPercent(shown);
}

void Importer::ShowImportError(WStringView text, WStringView caption) {
  errorReported_ = true;
  MessageBoxRequest box = ImportBox(WString(text), sourcePath_);
  if (!caption.empty()) box.caption = WString(caption);
  box.icon = MessageIcon::Error;
  ShowMessage(box);
}

void Importer::Run() {
  Parse();
  Finish();
}

void Importer::Finish() {
  if (progress_) progress_->Close();
  source_.Close();

  ImportedTour imported;
  imported.sourcePath = sourcePath_;
  imported.format = FormatOfPath(sourcePath_);
  imported.trackPoints = trackPoints_;
  imported.waypoints = waypoints_;
  imported.errorReported = errorReported_;
  std::unique_ptr<Tour> owned;
  if (Tour* tour = document_->tour) {
    imported.tourPath = tour->path;
    // The new list takes the place of the previous one unless writing it
    // failed, or an error ended the import before anything was stored.
    const bool stored = trackPoints_ > 0 || waypoints_ > 0;
    const bool unwanted = !stored && noEmptyNewList_ && !Files().IsFile(tour->path);
    bool replaced = false;
    {
      std::lock_guard<std::recursive_mutex> g(tour->lock);
      document_->Flush();
      document_->SaveProperties();
      if (!document_->WriteFailed() && (stored || !errorReported_) && !unwanted) {
        replaced = document_->Commit();
      } else {
        document_->Discard();
      }
      if (!replaced && !document_->WritesAside()) {
        // The tour describes the file that stays (none when there was no
        // previous list).
        tour->fileHandle.Close();
        ReadHeader(*tour, false);
      }
    }
    if (replaced) {
      // The details describe the new list; an older list's details go.
      if (details_)
        details_->Commit();
      else
        RemoveCacheDetails(tour->path);
    } else if (details_) {
      details_->Discard();
    }
    imported.replaced = replaced;
    imported.leftOut = unwanted && !errorReported_;
    imported.writeFailed = document_->WriteFailed();
    tour->loaded = 1;
    imported.tour = tour;
    if (document_->OwnsTour()) owned.reset(document_->ReleaseTour());
  }
  if (imported.writeFailed) {
    // One message for the whole import, however many writes failed.
    const bool kept = Files().IsFile(imported.tourPath);
    MessageBoxRequest box =
        ImportBox(TableText(40209, u"Error while writing file %s!") + u"\r\n" +
                      TableText(kept ? 41906 : 41907, kept ? u"The list kept its previous content." : u"Nothing was stored."),
                  sourcePath_);
    box.text = FormatText(box.text, {imported.tourPath});
    box.icon = MessageIcon::Error;
    ShowMessage(box);
  } else {
    ShowMessage(ImportBox(
        FormatText(TableText(40088, u"%ld track points and %ld waypoints/POI's imported!"),
                   {WFormat("%ld", static_cast<long>(trackPoints_)), WFormat("%ld", static_cast<long>(waypoints_))}),
        sourcePath_));
  }
  document_.reset();  // writes what is left, syncs and closes the file
  driver_.ImportEnded(std::move(imported), std::move(owned));
  finished_.store(true);
}

}  // namespace qf
