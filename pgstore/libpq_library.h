// The PostgreSQL client library, loaded when a log on a server is first
// reached rather than linked: libpq brings about twenty-five libraries of
// its own (TLS, Kerberos, LDAP), and loading them at every start cost each
// command about 3 ms, most of a week's question, for the logs in a folder
// that never use it.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace vortan::pgstore {

// clang-format off
#define VORTAN_LIBPQ_FUNCTIONS(X)                                                          \
  X(PQconnectdbParams) X(PQfinish) X(PQstatus) X(PQerrorMessage) X(PQreset) X(PQsocket)     \
  X(PQexec) X(PQexecParams) X(PQsendQueryParams) X(PQconsumeInput) X(PQisBusy)              \
  X(PQgetResult) X(PQresultStatus) X(PQresultErrorField) X(PQclear) X(PQntuples)            \
  X(PQnfields) X(PQgetvalue) X(PQgetlength) X(PQgetisnull) X(PQputCopyData) X(PQputCopyEnd) \
  X(PQgetCopyData) X(PQfreemem) X(PQgetCancel) X(PQcancel) X(PQfreeCancel)    \
  X(PQsetSingleRowMode)
// clang-format on

// The library's functions, each under its own name and type.
struct Libpq {
#define VORTAN_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
  VORTAN_LIBPQ_FUNCTIONS(VORTAN_LIBPQ_MEMBER)
#undef VORTAN_LIBPQ_MEMBER
};

// Loads the library (once loaded, it stays for the process: it may keep
// handlers of its own) and finds every function; false, with why, when it
// is not installed or lacks one.  The file is libpq's ABI name unless a
// test names another.
bool LoadLibpq(Libpq& pq, std::string& why, const char* file = "libpq.so.5");

}  // namespace vortan::pgstore
