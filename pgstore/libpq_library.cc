/*
 * Opens the client library at run time and fills the caller's table of function pointers, stopping
 * at the first symbol missing.
 */
#include "pgstore/libpq_library.h"

#include <dlfcn.h>

namespace vortan::pgstore {

bool LoadLibpq(Libpq& pq, std::string& why, const char* file) {
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror may return null, which must not be appended to a string, so the file name stands in.
    const char* error = dlerror();
    why = std::string("cannot load the PostgreSQL client library: ") + (error ? error : file);
    return false;
  }
#define VORTAN_LIBPQ_FIND(name)                                         \
  pq.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (!pq.name) {                                                       \
    why = "the PostgreSQL client library has no " #name;                \
    return false;                                                       \
  }
  // A failed lookup returns from here with the earlier pointers already set, so pq is complete
  // only on true.
  VORTAN_LIBPQ_FUNCTIONS(VORTAN_LIBPQ_FIND)
#undef VORTAN_LIBPQ_FIND
  return true;
}

}  // namespace vortan::pgstore
