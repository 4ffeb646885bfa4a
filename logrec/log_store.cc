// The one factory of stores: a registered backend for a server's address,
// the files for a folder.
#include "logrec/log_store.h"

#include "logrec/file_store.h"

namespace vortan::logrec {

bool IsServerAddress(std::string_view address) {
  const std::size_t colon = address.find("://");
  // A "://" at the very start has no scheme in front of it, so such a text counts as a folder.
  if (colon == std::string_view::npos || colon == 0) return false;
  // A scheme is letters, digits, '+', '-' and '.', starting with a letter;
  // a folder named "a/b://c" is not one.
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

// A folder comes back unchanged. A server's address is rebuilt piece by piece: scheme, authority,
// path, then the query parameters that may stay.
std::string ServerIdentity(std::string_view address) {
  if (!IsServerAddress(address)) return std::string(address);
  const std::size_t schemeEnd = address.find("://") + 3;
  std::string out(address.substr(0, schemeEnd));
  std::string_view rest = address.substr(schemeEnd);
  // The authority ends at the first '/' or '?', so an '@' further on, in the path or a parameter,
  // is not taken for the end of the user part.
  const std::size_t authorityEnd = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out += authority.substr(0, authority.substr(0, at).find(':'));
    out += authority.substr(at);
  } else {
    out += authority;
  }
  if (authorityEnd == std::string_view::npos) return out;
  rest.remove_prefix(authorityEnd);
  const std::size_t query = rest.find('?');
  out += rest.substr(0, query);
  if (query == std::string_view::npos) return out;
  // It stays '?' until a parameter is kept: "?password=x&a=1&&b=2" becomes "?a=1&b=2", and a query
  // with nothing kept loses its '?' too.
  char separator = '?';
  for (std::string_view params = rest.substr(query + 1); !params.empty();) {
    const std::size_t amp = params.find('&');
    const std::string_view param = params.substr(0, amp);
    // The 9 is the length of "password=" and must change with it.
    if (!param.empty() && param.substr(0, 9) != "password=") {
      out += separator;
      out += param;
      separator = '&';
    }
    // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off and the
    // last parameter would come round forever.
    if (amp == std::string_view::npos) break;
    params.remove_prefix(amp + 1);
  }
  return out;
}

// The first match in order of registration wins. The pointer goes into backends_, so a later
// Register may leave it dangling.
const StoreBackend* StoreBackends::Serving(std::string_view address) const {
  for (const StoreBackend& backend : backends_)
    for (const std::string& scheme : backend.schemes)
      if (address.substr(0, scheme.size()) == scheme) return &backend;
  return nullptr;
}

std::unique_ptr<LogStore> MakeLogStore(const LogAddress& address, const StoreOptions& options,
                                       const StoreServices& services, const StoreBackends& backends) {
  // A backend registered without a make function is passed over, and its address then meets the
  // refusal below.
  if (const StoreBackend* backend = backends.Serving(address.location); backend && backend->make)
    return backend->make(address, options, services);
  // Not a folder to look for files in: told as itself when it is opened,
  // by its scheme alone, since the rest may hold a password.
  if (IsServerAddress(address.location)) {
    const std::string scheme = address.location.substr(0, address.location.find("://") + 3);
    // The scheme fills the location and both file paths, so the store is never handed the rest of
    // the address.
    auto refused = std::make_unique<FileLogStore>(LogAddress{scheme, scheme, scheme}, options, services);
    refused->RefuseOpen("no store of this build serves " + scheme + " addresses");
    return refused;
  }
  return std::make_unique<FileLogStore>(address, options, services);
}

OpenedStore OpenLogStore(const LogAddress& address, const StoreOptions& options,
                         const StoreServices& services, const StoreBackends& backends) {
  OpenedStore opened;
  opened.store = MakeLogStore(address, options, services, backends);
  // The access has to be passed on here, since Open called without it asks for ReadWrite whatever
  // the options say.
  opened.result = opened.store->Open(options.access);
  return opened;
}

}  // namespace vortan::logrec
