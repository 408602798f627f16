#pragma once
// A zip archive read in place with libzip (loaded on first use, see
// ZipLibrary): its members are listed from the
// central directory and read as streams, never unpacked to disk. A member
// is read no further than the size the directory states for it, so that a
// member that would inflate far past it (a zip bomb) ends as an error
// instead of filling the memory or the tour folder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct zip;
struct zip_file;

namespace qf {

class ZipLibrary;

class ZipArchive {
 public:
  struct Member {
    std::uint64_t index = 0;
    std::string name;  // as stored (the archive's own encoding, mostly ASCII)
    std::uint64_t size = 0;            // stated uncompressed size
    std::uint64_t compressedSize = 0;  // stated compressed size
    bool isFolder = false;
  };

  enum class Status {
    Ok,
    End,        // the member has been read to its stated size
    Broken,     // not a zip archive, or its data is damaged (CRC, inflate error)
    Oversized,  // the member holds more than its stated size
  };

  // Opens the archive on a duplicate of an open descriptor (the caller's
  // stays open and its own) with the system's libzip. Failed() tells whether
  // it is an archive; ErrorText() names the library when it cannot be loaded.
  explicit ZipArchive(int descriptor);
  ZipArchive(int descriptor, const ZipLibrary& library);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool Failed() const { return archive_ == nullptr; }
  // libzip's text for why opening or reading failed.
  const std::string& ErrorText() const { return errorText_; }
  const std::vector<Member>& Members() const { return members_; }

  // A member opened for reading.
  class Stream {
   public:
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Reads up to size bytes into buffer; *count is what was read (0 with
    // End). Broken and Oversized are final.
    Status Read(char* buffer, std::size_t size, std::size_t* count);
    std::uint64_t Consumed() const { return consumed_; }
    const std::string& ErrorText() const { return errorText_; }

   private:
    friend class ZipArchive;
    Stream(const ZipLibrary& library, zip_file* file, std::uint64_t statedSize)
        : library_(library), file_(file), statedSize_(statedSize) {}
    const ZipLibrary& library_;
    zip_file* file_ = nullptr;
    std::uint64_t statedSize_ = 0;
    std::uint64_t consumed_ = 0;
    std::string errorText_;
  };

  // Null (ErrorText() says why) when the member cannot be opened.
  std::unique_ptr<Stream> Open(const Member& member);

 private:
  const ZipLibrary& library_;
  struct zip* archive_ = nullptr;
  std::string errorText_;
  std::vector<Member> members_;
};

}  // namespace qf
