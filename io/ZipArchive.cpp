/*
 * Lists a zip archive's entries once, on construction, and then hands out streams that hold each
 * member to its stated size. The libzip calls go through the function pointers of a ZipLibrary
 * kept by reference, so the library must outlive the archive and its streams, and a stream needs
 * its archive alive while it reads. A failure leaves its text in the archive or, while a member is
 * being read, in the stream.
 */
#include "io/ZipArchive.h"

#include <unistd.h>

#include <algorithm>

#include "io/ZipLibrary.h"

namespace qf {

namespace {

// The text libzip returns belongs to the error object, so it is copied before error_fini releases
// it.
std::string ErrorCodeText(const ZipLibrary& zip, int code) {
  zip_error_t error;
  zip.error_init_with_code(&error, code);
  std::string text = zip.error_strerror(&error);
  zip.error_fini(&error);
  return text;
}

}  // namespace

ZipArchive::ZipArchive(int descriptor) : ZipArchive(descriptor, ZipLibrary::System()) {}

ZipArchive::ZipArchive(int descriptor, const ZipLibrary& library) : library_(library) {
  if (!library_.Loaded()) {
    errorText_ = library_.ErrorText();
    return;
  }
  const int fd = descriptor >= 0 ? dup(descriptor) : -1;
  if (fd < 0) {
    errorText_ = "cannot read the file";
    return;
  }
  int code = 0;
  // The consistency check compares every local header with the central
  // directory, so that a damaged archive is refused before anything of it
  // is read.
  archive_ = library_.fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive_ == nullptr) {
    // zip_fdopen takes the descriptor over only when it succeeds; after a failure the duplicate
    // still has to be closed here.
    close(fd);
    errorText_ = ErrorCodeText(library_, code);
    return;
  }
  const zip_int64_t count = library_.get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    library_.stat_init(&stat);
    if (library_.stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    Member member;
    // Entries that cannot be queried are skipped, so the index can differ from the position in
    // members_: if entry 1 of 3 fails, members_[1].index is 2.
    member.index = static_cast<std::uint64_t>(i);
    if (stat.valid & ZIP_STAT_NAME) member.name = stat.name;
    // Without a stated size the member keeps 0, and Read answers Oversized at its first byte.
    if (stat.valid & ZIP_STAT_SIZE) member.size = stat.size;
    if (stat.valid & ZIP_STAT_COMP_SIZE) member.compressedSize = stat.comp_size;
    member.isFolder = !member.name.empty() && member.name.back() == '/';
    members_.push_back(std::move(member));
  }
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) library_.discard(archive_);
}

std::unique_ptr<ZipArchive::Stream> ZipArchive::Open(const Member& member) {
  if (archive_ == nullptr) return nullptr;
  zip_file_t* file = library_.fopen_index(archive_, member.index, 0);
  if (file == nullptr) {
    errorText_ = library_.strerror(archive_);
    return nullptr;
  }
  return std::unique_ptr<Stream>(new Stream(library_, file, member.size));
}

ZipArchive::Stream::~Stream() {
  if (file_ != nullptr) library_.fclose(file_);
}

// With 10 bytes stated, a 4-byte buffer and fread filling each request, the calls deliver 4, 4 and
// 2 bytes; the next one asks for a single byte and gives End or Oversized.
ZipArchive::Status ZipArchive::Stream::Read(char* buffer, std::size_t size, std::size_t* count) {
  *count = 0;
  if (!errorText_.empty()) return Status::Broken;
  // One byte beyond the stated size is asked for at the end: a member that
  // delivers it holds more than the directory says.
  const std::uint64_t left = statedSize_ - std::min(consumed_, statedSize_);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left == 0 ? 1 : left));
  const zip_int64_t got = want == 0 ? 0 : library_.fread(file_, buffer, want);
  if (got < 0) {
    errorText_ = library_.file_strerror(file_);
    return Status::Broken;
  }
  if (left == 0) {
    if (got > 0) {
      // The text also serves as the stream's error state: later calls answer Broken without
      // reading on.
      errorText_ = "the member holds more than its stated size";
      return Status::Oversized;
    }
    return Status::End;
  }
  if (got == 0) {
    // Shorter than stated: the directory and the data disagree.
    errorText_ = "the member is shorter than its stated size";
    return Status::Broken;
  }
  consumed_ += static_cast<std::uint64_t>(got);
  *count = static_cast<std::size_t>(got);
  return Status::Ok;
}

}  // namespace qf
