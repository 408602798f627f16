/*
 * Builds tour files byte by byte, maps device paths to a temporary host folder and records what a
 * walk over a tour file reports. The builder appends entries to one byte vector in call order and
 * encodes points and records for its current layout, so the version has to be set before them.
 * Methods that return an offset let later calls patch lengths, pointers and relocation distances
 * into bytes already written. The environment stores such bytes as files for the code under test.
 * The recording walker turns the callbacks into events, which tests compare as a string of letters
 * or by their fields.
 */
#include "TourFixture.h"

#include <fstream>
#include <iterator>

namespace qf::testing {

// The values follow from the number, so a point read back can be recognised: number 2 gets easting
// 500002 and, when time is 0, the time 900000006. Easting, northing and zone are not computed from
// lon and lat. A time of 0 cannot be asked for, as it selects the default.
TourPoint FixturePoint(std::uint32_t number, std::int32_t lon, std::int32_t lat, std::int32_t altitude,
                       std::uint16_t speed, Seconds1980 time) {
  TourPoint p{TourPoint::NoTime{}};
  // The number fills the whole flags word; callers add flag bits with |= afterwards.
  p.flags = number;
  p.lon = lon;
  p.lat = lat;
  p.altitude = altitude;
  p.speed = speed;
  p.fixType = 3;
  p.satsUsed = 7;
  p.easting = 500000 + static_cast<std::int32_t>(number);
  p.northing = 5300000;
  p.zone = 32;
  p.SetBand('U');
  p.time = time ? time : 900000000 + 3 * number;
  return p;
}

// --- TourFileBuilder --------------------------------------------------------

TourFileBuilder TourFileBuilder::Standard(Seconds1980 created, std::uint32_t colour, std::uint8_t visible,
                                          bool cacheList, WStringView date, TourBox box) {
  TourFileBuilder b;
  // The order is fixed: Description and the version 8 sample patch this header at constant
  // offsets, which hold only if these entries come first and in this sequence.
  b.Start(created).Properties(colour, visible, cacheList, date).Box(box).DescriptionPointer(0).Version(kTourVersion);
  return b;
}

// The short start has just the start time and the version, 16 bytes in all. It has no description
// pointer, so Description must not be called on it.
TourFileBuilder TourFileBuilder::Bare(std::uint32_t version, Seconds1980 created) {
  TourFileBuilder b;
  b.Start(created).Version(version);
  return b;
}

TourFileBuilder& TourFileBuilder::Word(std::uint32_t w) {
  AppendWord(bytes_, w);
  return *this;
}

TourFileBuilder& TourFileBuilder::Bytes(const std::vector<std::uint8_t>& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

// There is no bounds check: the four bytes at offset must already have been written. The same
// holds for WordAt.
void TourFileBuilder::Patch(std::uint32_t offset, std::uint32_t w) { StoreWord(bytes_.data() + offset, w); }

std::uint32_t TourFileBuilder::WordAt(std::uint32_t offset) const { return LoadWord(bytes_.data() + offset); }

TourFileBuilder& TourFileBuilder::Start(Seconds1980 time) { return Int(kTagStart).Word(time); }

TourFileBuilder& TourFileBuilder::Properties(std::uint32_t colour, std::uint8_t visibleSaved, bool cacheList,
                                             WStringView date) {
  TourProperties props;
  props.colour = colour;
  // The visibility value and the cache-list bit share one flags word, so visibleSaved must not use
  // that bit itself.
  props.flags = static_cast<std::uint16_t>(visibleSaved | (cacheList ? kPropertyCacheListBit : 0));
  props.date = WString(date);
  std::uint8_t record[kPropertyRecordBytes];
  props.Encode(record);
  // The properties are framed like a name block: tag, owner 0, payload length. A walk therefore
  // reports them as N, and the box below as a second N.
  Int(kTagName).Word(0).Word(kPropertyRecordBytes);
  bytes_.insert(bytes_.end(), record, record + sizeof record);
  return *this;
}

TourFileBuilder& TourFileBuilder::Box(const TourBox& box) {
  return Int(kTagName).Word(0).Word(16).Int(box.west).Int(box.north).Int(box.east).Int(box.south);
}

TourFileBuilder& TourFileBuilder::DescriptionPointer(std::uint32_t absoluteOffset) {
  // The payload is the absolute file offset of the description text. It is written as 0 and
  // patched by Description once the text has a place.
  return Int(kTagDescription).Word(0).Word(4).Word(absoluteOffset);
}

TourFileBuilder& TourFileBuilder::Version(std::uint32_t version) {
  // Entries added from here on are encoded for this version. A second call in mid-file switches
  // the layout for what follows, as a continuation section does.
  layout = version;
  return Int(kTagVersion).Word(version);
}

// A header takes 24 bytes: tag, four edges and length. The length is stored as given and not
// updated when entries follow, so tests can set 0 or a wrong value for a repair to find. The
// returned offset is that of the tag.
std::uint32_t TourFileBuilder::Block(const TourBox& tile, std::uint32_t length) {
  const std::uint32_t at = Offset();
  Int(kTagBlock).Int(tile.west).Int(tile.north).Int(tile.east).Int(tile.south).Word(length);
  return at;
}

TourFileBuilder& TourFileBuilder::TimeMark(Seconds1980 time) { return Int(kTagTimeMark).Word(time); }

TourFileBuilder& TourFileBuilder::FixField(std::uint32_t value) { return Int(kTagFixField).Word(value); }

TourFileBuilder& TourFileBuilder::End(std::uint32_t metres, std::uint32_t seconds, Seconds1980 endTime) {
  return Int(kTagEnd).Word(metres).Word(seconds).Word(endTime);
}

// The owner is the distance from the owning point to this block, or 0 for a text that belongs to
// no point.
std::uint32_t TourFileBuilder::Text(std::int32_t tag, std::uint32_t owner, WStringView text) {
  const std::uint32_t at = Offset();
  Bytes(EncodeTextBlock(tag, owner, text));
  return at;
}

std::uint32_t TourFileBuilder::Description(WStringView text) {
  const std::uint32_t at = Text(kTagName, 0, text);
  // The header slot exists only after Standard. On a bare file this would overwrite other bytes or
  // write past the end.
  Patch(static_cast<std::uint32_t>(kDescriptionPointerOffset), at);
  return at;
}

std::uint32_t TourFileBuilder::Point(const TourPoint& p, std::uint32_t extraWord) {
  const std::uint32_t at = Offset();
  std::uint8_t words[kTourPointBytes];
  // The encoded size depends on the layout, so only the n bytes reported are copied.
  const std::size_t n = p.EncodeVersion(words, layout);
  bytes_.insert(bytes_.end(), words, words + n);
  // The extra word comes directly after the point, ahead of the record that Annotated appends.
  if (p.flags & kPointExtraWord) Word(extraWord);
  return at;
}

// Texts go to the current end of the file, and their distances are counted from the point, not
// from the record. With a 36-byte point and a 48-byte record, a name placed right after them gets
// 84, stored both in the record and as the block's owner.
void TourFileBuilder::PlaceTexts(std::uint32_t pointOffset, std::uint32_t recordOffset, std::uint32_t typeWord,
                                 WStringView name, WStringView description) {
  const int nameWord = RecordNameOffsetWord(typeWord, layout);
  const int descriptionWord = RecordDescriptionOffsetWord(typeWord, layout);
  // A negative word index means this record type has no such field in this layout; the text is
  // then left out without notice.
  if (!name.empty() && nameWord >= 0) {
    const std::uint32_t relative = Offset() - pointOffset;
    Text(kTagName, relative, name);
    Patch(recordOffset + 4u * static_cast<unsigned>(nameWord), relative);
  }
  if (!description.empty() && descriptionWord >= 0) {
    const std::uint32_t relative = Offset() - pointOffset;
    Text(kTagDescription, relative, description);
    Patch(recordOffset + 4u * static_cast<unsigned>(descriptionWord), relative);
  }
}

std::uint32_t TourFileBuilder::Annotated(TourPoint p, TourRecord record, WStringView name, WStringView description) {
  p.flags |= kPointAnnotated;
  const std::uint32_t at = Point(p);
  const std::uint32_t recordAt = Offset();
  // Offsets carried over from another file would point at unrelated bytes. Zero means no text and
  // stays in place when PlaceTexts gets an empty string.
  record.nameOffset = record.descriptionOffset = 0;
  Bytes(record.Encoded(layout));
  PlaceTexts(at, recordAt, record.typeWord, name, description);
  return at;
}

std::uint32_t TourFileBuilder::Waypoint(const TourPoint& p, std::string_view symbol, WStringView name,
                                        WStringView description) {
  return Annotated(p, TourRecord::NamedSymbol(symbol), name, description);
}

std::uint32_t TourFileBuilder::DeletedPoint(std::uint32_t extraFlags, std::uint32_t recordTypeWord) {
  TourPoint p = FixturePoint(0, 1000, 1000);
  // The deletion word replaces the whole flags word, so no point number survives.
  p.flags = DeletedPointWord(extraFlags);
  // A deleted point keeps the length of a relocated one: 8 or 9 words.
  const std::uint32_t at = Offset();
  std::uint8_t words[kTourPointBytes];
  // Layouts below 7 are encoded as version 6 and the others as the current version, because the
  // copy below takes 8 or 9 words whatever a normal point of that layout measures.
  p.EncodeVersion(words, layout < 7 ? 6 : kTourVersion);
  bytes_.insert(bytes_.end(), words, words + 4 * RelocatedWords(layout));
  if (extraFlags & kPointExtraWord) Word(0xDDDDDDDD);
  if (extraFlags & kPointAnnotated) {
    TourRecord r = recordTypeWord == kTimeStampRecordWord ? TourRecord::TimeStamp(5) : TourRecord::NamedSymbol("X");
    // The caller's type word is put in last, so a record can carry a word that neither factory
    // function would produce.
    r.typeWord = recordTypeWord;
    Bytes(r.Encoded(layout));
  }
  return at;
}

// Leaves a point whose content has moved. Its offset must be handed to RelocatedCopy, which fills
// in where the copy lies.
std::uint32_t TourFileBuilder::RelocatedStub(TourPoint p, bool stubRecord) {
  p.flags |= kPointRelocated;
  if (stubRecord) p.flags |= kPointAnnotated;
  // Word 7, at byte 28, will hold the distance to the copy. It stays 0 until the copy is written.
  p.SetWord7(0);
  const std::uint32_t at = Offset();
  std::uint8_t words[kTourPointBytes];
  p.EncodeVersion(words, layout < 7 ? 6 : kTourVersion);
  bytes_.insert(bytes_.end(), words, words + 4 * RelocatedWords(layout));
  if (stubRecord) Bytes(TourRecord::TimeStamp(1).Encoded(layout));
  return at;
}

std::uint32_t TourFileBuilder::RelocatedCopy(std::uint32_t stubOffset, const TourPoint& p, TourRecord record,
                                             WStringView name, WStringView description) {
  TourPoint copy = p;
  // The qualification is needed because the member function Word hides the free one here. The tag
  // replaces the flags, so the copy does not keep the point's number.
  copy.flags = qf::Word(kTagRelocated);
  const std::uint32_t at = Offset();
  std::uint8_t words[kTourPointBytes];
  copy.EncodeVersion(words, layout < 7 ? 6 : kTourVersion);
  bytes_.insert(bytes_.end(), words, words + 4 * RelocatedWords(layout));
  const std::uint32_t recordAt = Offset();
  record.nameOffset = record.descriptionOffset = 0;
  // A copy is written with a record whether or not the point was annotated, and its texts are
  // counted from the copy, not from the stub.
  Bytes(record.Encoded(layout));
  PlaceTexts(at, recordAt, record.typeWord, name, description);
  // The distance runs forward from the stub: a stub at 500 and a copy at 900 give 400.
  Patch(stubOffset + 28, at - stubOffset);
  return at;
}

std::vector<std::uint8_t> TourFileBuilder::Cut(std::size_t size) const {
  // A size beyond the end gives the whole file, so a cut never reads past the bytes.
  return std::vector<std::uint8_t>(bytes_.begin(),
                                   bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes_.size())));
}

// --- samples --------------------------------------------------------------

std::vector<SampleTourFile> SampleTourFiles() {
  std::vector<SampleTourFile> out;
  {
    TourFileBuilder b = TourFileBuilder::Standard(1000, 0x123456, 1, false, u"2009/03/23 12:00:00", TileOf(10, 10));
    // The text stands between the header and the first block and is reached through the header's
    // pointer.
    b.Description(u"A tour with everything");
    b.BlockFor(10, 10);
    b.Point(FixturePoint(0, 10, 10, 10000, 50));
    b.FixField(0);
    b.TimeMark(2000);
    b.Waypoint(FixturePoint(1, 20, 20, 10500, 40), "GeoCache", u"GC12345", u"Under the stone");
    b.Annotated(FixturePoint(2, 30, 30), TourRecord::TimeStamp(2100), u"Lunch");
    TourPoint extra = FixturePoint(3, 40, 40, 9000, 30);
    extra.flags |= kPointExtraWord | kPointSegmentStart;
    b.Point(extra);
    b.DeletedPoint();
    // With both flags set, an extra word and a record follow the deleted point, and a reader has
    // to step over them as well.
    b.DeletedPoint(kPointExtraWord | kPointAnnotated);
    const std::uint32_t deleted = b.Waypoint(FixturePoint(4, 50, 50), "Gone", u"deleted");
    // A current-layout point takes 36 bytes, so this is the record's type word. Only the record is
    // marked deleted; the point in front of it is unchanged.
    b.Patch(deleted + 36, b.WordAt(deleted + 36) | kRecordDeleted);
    const std::uint32_t stub = b.RelocatedStub(FixturePoint(5, 60, 60));
    b.Block(TileOf(200000, 10));
    TourPoint far = FixturePoint(6, 200000, 10, 12000, 60);
    far.flags |= kPointStandAlone;
    b.Point(far);
    // The copy lies in the second block although 65, 65 belongs to the first tile, so following
    // the stub crosses a block header.
    b.RelocatedCopy(stub, FixturePoint(5, 65, 65), TourRecord::NamedSymbol("Moved"), u"moved", u"here");
    b.End(1234, 600, 2600);
    // A second section follows the summary, as after a resumed recording. The next point needs no
    // new block here, since 200010 is in the same tile as 200000.
    b.Start(3000).Version(9);
    b.Point(FixturePoint(7, 200010, 10));
    out.push_back({"v9-everything", b.bytes(), 8});
  }
  {
    TourFileBuilder b = TourFileBuilder::Standard(1000, 0x00FF00, 0, true, u"2008/01/01", TileOf(-5, -5));
    // Standard wrote the current version; this replaces the value behind the 4-byte tag. Patch
    // does not touch the builder's layout, so the next line has to set it, or the entries would be
    // encoded for the wrong version.
    b.Patch(static_cast<std::uint32_t>(kHeaderVersionOffset) + 4, 8);
    b.layout = 8;
    b.BlockFor(-5, -5);
    for (std::uint32_t i = 0; i < 3; ++i)
      b.Waypoint(FixturePoint(i, -5, -5 - static_cast<std::int32_t>(i)), "S", u"n", u"d");
    out.push_back({"v8-cachelist", b.bytes(), 3});
  }
  {
    TourFileBuilder b = TourFileBuilder::Bare(6);
    b.BlockFor(100, 100);
    b.Point(FixturePoint(0, 100, 100, 100));
    b.Waypoint(FixturePoint(1, 110, 100, 130), "GeoCache", u"old", u"older");
    b.Point(FixturePoint(2, 120, 100, 90));
    out.push_back({"v6-bare", b.bytes(), 3});
  }
  {
    TourFileBuilder b = TourFileBuilder::Bare(4);
    b.BlockFor(100, 100);
    b.Point(FixturePoint(0, 100, 100, 100));
    // This record has just a type word set and gets no texts, as does the text record after it.
    TourRecord legacy;
    legacy.typeWord = 523;
    b.Annotated(FixturePoint(1, 110, 100, 130), legacy);
    TourRecord text;
    text.typeWord = kRecordText;
    b.Annotated(FixturePoint(2, 120, 100, 90), text);
    out.push_back({"v4-bare", b.bytes(), 3});
  }
  return out;
}

// --- TourTestEnv --------------------------------------------------------------

TourTestEnv::TourTestEnv() : fs(dir / "device", kDefaultProgramFolder, dir / "program") {
  // Both host folders must exist before tests use the file system; Write adds deeper ones as
  // needed.
  std::filesystem::create_directories(dir / "device");
  std::filesystem::create_directories(dir / "program");
  platform.Install(&fs);
}

TourTestEnv::~TourTestEnv() = default;

// A device path with no host counterpart becomes an empty path, for which Read returns no bytes.
std::filesystem::path TourTestEnv::Host(WStringView devicePath) const { return fs.ToHostPath(devicePath).value_or(""); }

// Replaces any earlier content and creates missing parent folders. The stream closes on return, so
// the file is complete by then, and the device path comes back ready to pass to a Tour.
WString TourTestEnv::Write(WStringView devicePath, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path host = Host(devicePath);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return WString(devicePath);
}

// A missing file and an empty one both give an empty vector.
std::vector<std::uint8_t> TourTestEnv::Read(WStringView devicePath) const {
  std::ifstream in(Host(devicePath), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- RecordingWalker ------------------------------------------------------------

namespace {

WalkEvent Event(WalkEvent::Kind kind, std::uint32_t offset, std::uint32_t value) {
  WalkEvent e;
  e.kind = kind;
  e.offset = offset;
  e.value = value;
  return e;
}

}  // namespace

std::vector<TourPoint> RecordingWalker::Points() const {
  std::vector<TourPoint> out;
  for (const auto& e : events)
    if (e.kind == WalkEvent::Point) out.push_back(e.point);
  return out;
}

std::vector<TourRecord> RecordingWalker::Records() const {
  std::vector<TourRecord> out;
  for (const auto& e : events)
    if (e.kind == WalkEvent::Record) out.push_back(e.record);
  return out;
}

std::string RecordingWalker::Trace() const {
  // The kind is used as an index, so the letters must stay in the order of the WalkEvent kinds. A
  // kind added to the enum needs its letter at the same position.
  static const char kLetters[] = "PMSEVFRXNDB";
  std::string out;
  for (const auto& e : events) out.push_back(kLetters[e.kind]);
  return out;
}

void RecordingWalker::OnPoint(const TourPoint& point) {
  // The base class handler still runs, so recording does not replace the walker's own handling.
  TourWalker::OnPoint(point);
  WalkEvent e = Event(WalkEvent::Point, 0, 0);
  e.offset = recordOffset;
  e.point = point;
  events.push_back(e);
}

void RecordingWalker::OnTimeMark(Seconds1980 time) { events.push_back(Event(WalkEvent::TimeMark, recordOffset, time)); }

void RecordingWalker::OnStart(Seconds1980 time) { events.push_back(Event(WalkEvent::Start, recordOffset, time)); }

void RecordingWalker::OnEnd(std::uint32_t metres, std::uint32_t seconds, Seconds1980 endTime) {
  WalkEvent e = Event(WalkEvent::End, recordOffset, metres);
  // The three summary values are kept in the event's otherwise unused record words; the metres are
  // in value as well.
  e.record.words[0] = metres;
  e.record.words[1] = seconds;
  e.record.words[2] = endTime;
  events.push_back(e);
}

void RecordingWalker::OnVersion(std::uint32_t newVersion) {
  TourWalker::OnVersion(newVersion);
  events.push_back(Event(WalkEvent::Version, recordOffset, newVersion));
}

void RecordingWalker::OnFixField(std::uint32_t value) {
  events.push_back(Event(WalkEvent::FixField, recordOffset, value));
}

std::uint32_t RecordingWalker::OnRecord(const TourRecord& record) {
  WalkEvent e = Event(WalkEvent::Record, recordOffset, 0);
  e.record = record;
  // Texts are read through the record's offsets and kept with its event. The same blocks can also
  // show up as separate N and D events when the walk reaches them.
  if (record.nameOffset) ReadText(record.nameOffset, e.text);
  if (record.descriptionOffset) ReadText(record.descriptionOffset, e.description);
  events.push_back(e);
  // The event is stored first because the base class decides the return value, which is passed on
  // unchanged.
  return TourWalker::OnRecord(record);
}

void RecordingWalker::OnExtraWord(std::uint32_t word) { events.push_back(Event(WalkEvent::Extra, recordOffset, word)); }

std::uint32_t RecordingWalker::OnName(const TextBlockView& block) {
  // The value is the block's owner, 0 for header blocks. The properties and the box arrive here
  // too, and their text is then just binary data read as characters.
  WalkEvent e = Event(WalkEvent::Name, recordOffset, block.owner);
  ReadBlockText(block, e.text);
  events.push_back(e);
  return TourWalker::OnName(block);
}

std::uint32_t RecordingWalker::OnDescription(const TextBlockView& block) {
  WalkEvent e = Event(WalkEvent::Description, recordOffset, block.owner);
  ReadBlockText(block, e.text);
  events.push_back(e);
  return TourWalker::OnDescription(block);
}

std::uint32_t RecordingWalker::OnBlock(const BlockHeader& header, std::uint32_t offset) {
  WalkEvent e = Event(WalkEvent::Block, offset, header.length);
  // The point fields are borrowed for the tile's south-west corner, while value holds the stored
  // length, 0 for a block not yet closed. The offset is the one passed in, that of the header.
  e.point.lon = header.west;
  e.point.lat = header.south;
  events.push_back(e);
  return TourWalker::OnBlock(header, offset);
}

}  // namespace qf::testing
