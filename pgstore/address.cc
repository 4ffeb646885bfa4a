// A log's address: a libpq connection URI, with log=NAME taken out of its
// parameters before libpq sees it.
#include <cctype>

#include "pgstore/pgstore.h"

namespace vortan::pgstore {

namespace {

// Splits a log's address into the connection text for libpq and the log's name. ParseAddress
// checks the scheme, cuts the place at the first '?' and passes the query through FilterParams,
// whose callback keeps other parameters as written and takes out log=, decoded and checked. The
// address is complete only when it returns true.
constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; false on a broken one.
bool PercentDecoded(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the '%': at i = 0, "%41" has them and gives 4 * 16 + 1 = 65, 'A';
    // "%4" is refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Calls each for every non-empty parameter of a query string; the
// parameters for which it returns true are kept, joined again.
template <typename Each>
std::string FilterParams(std::string_view params, Each each) {
  std::string kept;
  while (true) {
    const std::size_t amp = params.find('&');
    const std::string_view param = params.substr(0, amp);
    if (!param.empty() && each(param)) {
      if (!kept.empty()) kept += '&';
      kept += param;
    }
    // Without another '&' this was the last parameter. Empty ones are dropped, so "a&&b" comes
    // back as "a&b".
    if (amp == std::string_view::npos) return kept;
    params.remove_prefix(amp + 1);
  }
}

std::size_t SchemeLength(std::string_view place) {
  for (std::string_view scheme : kSchemes)
    if (place.substr(0, scheme.size()) == scheme) return scheme.size();
  return 0;
}

}  // namespace

bool IsDatabaseAddress(std::string_view place) { return SchemeLength(place) != 0; }

bool ValidLogName(std::string_view name) {
  if (name.empty() || name.size() > kLogNameMax) return false;
  // isalnum follows the current C locale, so the 128 bound keeps out high bytes it may count as
  // letters.
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128) && c != '_')
      return false;
  return true;
}

bool ParseAddress(std::string_view place, Address& address, std::string& error) {
  address = Address{};
  if (!IsDatabaseAddress(place)) {
    error = "not a postgresql:// address";
    return false;
  }
  const std::size_t query = place.find('?');
  std::string kept(place.substr(0, query));
  bool logSeen = false, logBad = false;
  if (query != std::string_view::npos) {
    const std::string rest = FilterParams(place.substr(query + 1), [&](std::string_view param) {
      if (param.substr(0, 4) != "log=") return true;
      // A second log= is refused before decoding could overwrite the first name; the check sees
      // decoded text, so "%5F" passes as "_".
      if (logSeen || !PercentDecoded(param.substr(4), address.log) || !ValidLogName(address.log))
        logBad = true;
      logSeen = true;
      return false;
    });
    if (logBad) {
      error = "the log name (log=) must be given once, as 1 to 31 letters, digits or _";
      return false;
    }
    // The '?' returns only with parameters left: "?log=a&x=2" becomes "?x=2", "?log=a" becomes
    // nothing.
    if (!rest.empty()) kept += "?" + rest;
  }
  address.connection = kept;
  address.shown = ShownAddress(kept);
  return true;
}

std::string ShownAddress(std::string_view uri) { return logrec::ServerIdentity(uri); }

}  // namespace vortan::pgstore
