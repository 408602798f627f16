#pragma once
// libzip, loaded when the first zip archive is read rather than with the
// program: every command and the navigator would otherwise pay for loading
// it and what it links (libcrypto, libbz2, libz) at each start, for a
// format few imports use. The entry points are typed from <zip.h>'s own
// declarations, so the compiler checks every call as with a linked library.
//
// The package depends on the library's runtime package explicitly: the
// package tools cannot see a library that is loaded this way.

#include <zip.h>

#include <string>

namespace qf {

class ZipLibrary {
 public:
  // The system's libzip (QUILLFER_LIBZIP_SONAME, the soname the build found),
  // loaded on the first call and kept until the program ends.
  static const ZipLibrary& System();

  // Loads the library of that file name; Loaded() tells whether it and
  // every entry point below were found.
  explicit ZipLibrary(const char* fileName);
  ~ZipLibrary();
  ZipLibrary(const ZipLibrary&) = delete;
  ZipLibrary& operator=(const ZipLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // Why it could not be loaded, naming the library.
  const std::string& ErrorText() const { return errorText_; }

  decltype(&::zip_fdopen) fdopen = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_file_strerror) file_strerror = nullptr;
  decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;

 private:
  void* handle_ = nullptr;
  std::string errorText_;
};

}  // namespace qf
