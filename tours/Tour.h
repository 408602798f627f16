#pragma once
// TourMap, the base of every item the Manager lists, and Tour, one tour file
// with its metadata and its lock, plus the operations that read or rewrite a
// tour file's header, description and point texts.
//
// Tour paths are device paths ("\My Documents\a.TUR"); files are reached
// through the installed device file system (Files()). A Tour never holds
// its points: they are read by TourWalker and appended by TourDocument.
//
// Every file access of a tour holds its lock, a re-entrant mutex, so that a
// walk's handlers may read the same file and a writer may call the header
// operations while holding it.

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/DeviceFile.h"
#include "platform/Text.h"
#include "tours/TourFormat.h"

namespace qf {

enum TourMapType : std::uint8_t { kTourMapRaster = 0, kTourMapTour = 1, kTourMapCacheList = 2 };

inline constexpr std::size_t kTourMapNameChars = 80;
inline constexpr std::size_t kTourMapDateChars = 20;
// The view id a tour stores in its first view slot, whatever it is given.
inline constexpr std::uint32_t kTourViewId = 4;

class TourMap {
 public:
  TourMap() = default;
  virtual ~TourMap() = default;  // slot 11
  TourMap(const TourMap&) = delete;
  TourMap& operator=(const TourMap&) = delete;

  std::uint32_t views[2] = {0, 0};  // ids of the views that show the item; 0 = free
  std::uint8_t type = kTourMapRaster;
  WString name;  // at most 80 characters
  WString date;  // at most 20 characters
  WString path;  // device path, at most 260 characters
  std::uint32_t loaded = 0;
  TourMap* prev = nullptr;  // links in the TourMapList list of the item's type
  TourMap* next = nullptr;
  std::uint8_t visible = 0;
  std::uint8_t visibleSaved = 0;

  // Sets visible, and visibleSaved when save.
  virtual void SetVisible(std::uint8_t value, bool save);
  // Copies the name.
  virtual void Rename(WStringView newName);
  // The Properties text.
  virtual WString InfoText() = 0;
  // Stores id in the first free slot unless present; returns the slot
  // (-1 when both are taken).
  virtual int AttachView(std::uint32_t id);
  // Frees the slot holding id; true when no view remains attached.
  virtual bool DetachView(std::uint32_t id);
  virtual void DetachAll();
  virtual bool IsAttached(std::uint32_t id) const;
  virtual bool IsAttachedAny() const;
  // Moves the file from below oldRoot to below newRoot, keeping the part
  // of the path below oldRoot's folder; path follows even when the move
  // fails. Returns whether the file moved.
  virtual bool MoveTo(WStringView oldRoot, WStringView newRoot);
};

// TourColours: colour values (red in the low byte) by colourIndex.
inline constexpr std::uint32_t kTourColours[7] = {0x0000FF, 0x000000, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF00FF, 0xFF0000};
inline constexpr std::int32_t kCustomColourIndex = -3;

class Tour : public TourMap {
 public:
  // Type 1, invisible, loaded, dated today ("%4.4d/%2.2d/%2.2d"), version 9,
  // an empty box.
  explicit Tour(WStringView tourName = {}, WStringView tourPath = {});
  ~Tour() override;

  DeviceFile fileHandle;           // the open tour file, or closed
  std::int32_t colourIndex = 0;    // into kTourColours, or kCustomColourIndex
  std::uint32_t customColour = 0;  // used when colourIndex is kCustomColourIndex
  std::recursive_mutex lock;       // held around every access to the file
  std::uint32_t version = kTourVersion;
  TourBox box;
  std::int32_t length = 0;              // metres, from a statistics walk
  std::uint32_t descriptionOffset = 0;  // absolute offset of the description block, 0 = none

  // The colour value of colourIndex (customColour when it is negative).
  std::uint32_t Colour() const;
  // The first table entry equal to value, else kCustomColourIndex with
  // customColour = value.
  void SetColour(std::uint32_t value);

  // Moves the file to "<folder of path>\<newName>.TUR"; on success updates
  // path and name, deletes the legacy registry entry of the old name and
  // saves the properties; on failure shows "Error while renaming %s!".
  void Rename(WStringView newName) override;
  // "File: %s\r\nDate: %s\r\nSize: %d bytes".
  WString InfoText() override;
  // Tours keep the view id 4 in the first slot.
  int AttachView(std::uint32_t id) override;
  bool DetachView(std::uint32_t id) override;
  bool MoveTo(WStringView oldRoot, WStringView newRoot) override;
};

// The subkey path of a tour's legacy registry entry: "Tour\<name>".
WString LegacyTourEntry(WStringView tourName);
// Deletes a legacy registry entry by subkey path ("Tour\<name>"); installed
// by the settings store. Without one, Rename deletes nothing.
using LegacyEntryDeleter = std::function<void(WStringView subkey)>;
void SetLegacyEntryDeleter(LegacyEntryDeleter deleter);
// Deletes the legacy registry entry of a tour name through the installed
// deleter (nothing without one).
void DeleteLegacyTourEntry(WStringView tourName);

// --- header -----------------------------------------------------------------

// True when the file has the property header (-7 at offset 8). Unless
// countOnly, also takes colour, visibility, the cache-list type and the
// date from it. With a header, reads the box and descriptionOffset when
// their records are present.
bool ReadHeader(Tour& tour, bool countOnly);
// Writes -7, 0, 48 and the property record at offset 8 (openFile: opens the
// existing file itself; else at the current position of fileHandle). With
// withExtras also WriteBox and the description pointer record.
bool WriteHeader(Tour& tour, bool openFile, bool withExtras);
// When version >= 8: -7, 0, 16 and the box at offset 68 of file. A file
// that already holds something else at 68 (an old file given a property
// header) is left alone.
bool WriteBox(Tour& tour, DeviceFile& file);
// WriteHeader(tour, true, false) when the file has a property header.
void SaveProperties(Tour& tour);

// --- description ------------------------------------------------------------

// The tour's description, at most capacityBytes bytes of text including
// the terminator; empty without a tour or description. False when the file
// could not be read (text left as it was).
bool GetDescription(Tour* tour, WString& text, std::size_t capacityBytes);
// Appends a new description block and points the header at it (only when
// the file has the description pointer record). The old block stays.
bool SetDescription(Tour& tour, WStringView text);
// Whether the tour's file can be read and holds the description pointer
// record, so that SetDescription can store a text.
bool CanStoreDescription(Tour& tour);

// --- point texts ------------------------------------------------------------

// Appends a text block for the point at pointOffset at the end of file and
// returns its offset relative to the point (0 when nothing was written).
// The file position is left at the end.
std::uint32_t AppendText(DeviceFile& file, std::uint32_t pointOffset, std::int32_t tag, WStringView text);

// Name and description of the annotated point at pointOffset (the point
// record's file offset; for a relocated point, its copy's). Null outputs
// are not wanted. A text that is absent reads as empty. False when the file
// or the record cannot be read (outputs left as they were).
bool ReadPointTexts(Tour* tour, std::uint32_t pointOffset, WString* name, WString* description);
// Replaces the point's texts: the old blocks get owner 0, a non-empty text
// is appended and its offset stored, an empty one stores 0. Null inputs are
// left unchanged.
bool WritePointTexts(Tour& tour, std::uint32_t pointOffset, const WString* name, const WString* description);
// Offset of the TourRecord after the point at pointOffset, from the point's
// flags and the tour's version (0 when it cannot be read).
std::uint32_t RecordOffsetOfPoint(Tour& tour, std::uint32_t pointOffset);

// Sets the deleted bit of the TourRecord whose type word is at offset.
bool DeleteRecord(Tour& tour, std::uint32_t recordOffset);

// --- helpers shared by the tour code ------------------------------------------

// Opens a tour's file (device path) through the installed file system.
DeviceFile OpenTourFile(WStringView path, FileOpen mode);
// Creates every folder along a device folder path ("\A\B\" or "\A\B").
bool CreateFolders(WStringView folder);
// Reads a text block's text at an absolute offset; the block's length is
// checked against the file (tag 0: either text tag). False when no block
// of the tag is there.
bool ReadTextBlockAt(DeviceFile& file, std::uint64_t offset, std::int32_t tag, WString& text,
                     std::size_t capacityBytes = kMaxTextBytes);
// Today as "%4.4d/%2.2d/%2.2d".
WString TodayDateText();

}  // namespace qf
