// The tests' own PostgreSQL server and a new database on it for each test.
// Under ctest the fixture tests_pg_server_start has started the server and
// names its socket folder in VORTAN_PG_TEST_SOCKET (tests_pg_server_stop
// removes it after the last test); a test binary run by hand starts one of
// its own for the run.  Each TestDatabase is a database of its own, so
// tests running at once never meet.
#pragma once

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef VORTAN_SOURCE_DIR
#error "VORTAN_SOURCE_DIR is set by the tests' CMakeLists.txt"
#endif

namespace vortan::pgstore::testing {

inline const std::string kServerScript = std::string(VORTAN_SOURCE_DIR) + "/tests/pgstore/test_server.sh";

// The server of a test binary run without ctest, stopped when it ends.
class OwnServer {
 public:
  OwnServer() {
    char folder[] = "/tmp/vortan-pg-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    const std::string start = kServerScript + " start " + folder_ + " >/dev/null";
    if (std::system(start.c_str()) != 0) {
      folder_.clear();
      return;
    }
    // A run killed before its end (a crash, a closed pipe) runs no
    // destructor: a watcher stops the server once this process is gone.
    const std::string watch = "nohup bash -c 'while kill -0 " + std::to_string(getpid()) +
                              " 2>/dev/null; do sleep 1; done; " + kServerScript + " stop " + folder_ +
                              "' >/dev/null 2>&1 &";
    (void)std::system(watch.c_str());
  }
  ~OwnServer() {
    if (!folder_.empty()) (void)std::system((kServerScript + " stop " + folder_).c_str());
  }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

inline std::string ServerSocketFolder() {
  if (const char* given = std::getenv("VORTAN_PG_TEST_SOCKET"); given && *given) return given;
  static OwnServer server;  // only when run by hand
  return server.Folder();
}

// A URI for libpq of database `name` on the test server, as the superuser.
inline std::string ServerUri(const std::string& name, const std::string& user = "postgres") {
  return "postgresql:///" + name + "?host=" + ServerSocketFolder() + "&user=" + user;
}

// Runs one statement as the superuser on database `name`; the server's
// message, or "" when it went well.
inline std::string RunSql(const std::string& name, const std::string& sql) {
  PGconn* conn = PQconnectdb(("dbname=" + name + " host=" + ServerSocketFolder() + " user=postgres").c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult* res = PQexec(conn, sql.c_str());
    if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK)
      error = PQresultErrorMessage(res);
    PQclear(res);
  }
  PQfinish(conn);
  return error;
}

// The first value of a query's first row, "" when it gave none.
inline std::string QueryValue(const std::string& name, const std::string& sql) {
  PGconn* conn = PQconnectdb(("dbname=" + name + " host=" + ServerSocketFolder() + " user=postgres").c_str());
  std::string value;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* res = PQexec(conn, sql.c_str());
    if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0 && !PQgetisnull(res, 0, 0))
      value = PQgetvalue(res, 0, 0);
    PQclear(res);
  }
  PQfinish(conn);
  return value;
}

// A database of one test, dropped at its end.
class TestDatabase {
 public:
  TestDatabase() {
    static int made = 0;
    name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(++made);
    error_ = RunSql("postgres", "CREATE DATABASE " + name_ + " ENCODING 'UTF8' TEMPLATE template0");
  }
  ~TestDatabase() { (void)RunSql("postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // "" when the database is there; else why not.
  const std::string& Error() const { return error_; }
  const std::string& Name() const { return name_; }
  // The log's address, with log= when a name is given.
  std::string Address(const std::string& log = "", const std::string& user = "postgres") const {
    return ServerUri(name_, user) + (log.empty() ? "" : "&log=" + log);
  }
  std::string Sql(const std::string& sql) const { return RunSql(name_, sql); }
  std::string Value(const std::string& sql) const { return QueryValue(name_, sql); }

 private:
  std::string name_;
  std::string error_;
};

}  // namespace vortan::pgstore::testing
