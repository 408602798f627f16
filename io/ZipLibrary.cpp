/*
 * Loads libzip at run time and fills a table of function pointers, so the program can start
 * without the library. Loading is all or nothing: handle_ is set only once every function has been
 * found, and otherwise errorText_ says what failed. System() creates the one shared instance on
 * its first call.
 */
#include "io/ZipLibrary.h"

#include <dlfcn.h>

namespace qf {

namespace {

// The pointer's type comes from the member passed in; dlsym cannot check it against the library's
// function. Only the first name not found is kept in missing.
template <typename Function>
bool Bind(void* handle, const char* name, Function* function, std::string* missing) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  if (*function == nullptr && missing->empty()) *missing = name;
  return *function != nullptr;
}

}  // namespace

const ZipLibrary& ZipLibrary::System() {
  // Never unloaded: an import may still be reading while the program ends.
  static const ZipLibrary* library = new ZipLibrary(QUILLFER_LIBZIP_SONAME);
  return *library;
}

ZipLibrary::ZipLibrary(const char* fileName) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's names out of the lookups of others.
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    errorText_ = std::string("cannot load the zip library ") + fileName + (why != nullptr ? std::string(": ") + why : "");
    return;
  }
  std::string missing;
  bool all = Bind(handle, "zip_fdopen", &fdopen, &missing);
  // &= does not short-circuit, so the remaining functions are still looked up after one is not
  // found.
  all &= Bind(handle, "zip_get_num_entries", &get_num_entries, &missing);
  all &= Bind(handle, "zip_stat_init", &stat_init, &missing);
  all &= Bind(handle, "zip_stat_index", &stat_index, &missing);
  all &= Bind(handle, "zip_discard", &discard, &missing);
  all &= Bind(handle, "zip_fopen_index", &fopen_index, &missing);
  all &= Bind(handle, "zip_fread", &fread, &missing);
  all &= Bind(handle, "zip_fclose", &fclose, &missing);
  all &= Bind(handle, "zip_strerror", &strerror, &missing);
  all &= Bind(handle, "zip_file_strerror", &file_strerror, &missing);
  all &= Bind(handle, "zip_error_init_with_code", &error_init_with_code, &missing);
  all &= Bind(handle, "zip_error_strerror", &error_strerror, &missing);
  all &= Bind(handle, "zip_error_fini", &error_fini, &missing);
  if (!all) {
    errorText_ = std::string("the zip library ") + fileName + " has no " + missing;
    dlclose(handle);
    return;
  }
  handle_ = handle;
}

ZipLibrary::~ZipLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace qf
