// The program's find over a whole log on real files as a process of its
// own, matching nothing: the key check, the record read with its counters,
// the field binding, the upper-casing and the test of every record, newest
// first; with --network the refresh and the table lock around every read.
// The keys come from a script (no key during the scan, one to answer
// "Finished, ..."), the screen is kept in memory.
//
//   vortan_bench_find FOLDER [--network]
//   vortan_bench_find postgresql://... (a log on a server, as NETDRIVE names one)
#include <iostream>
#include <string>

#include "pgstore/pgstore.h"
#include "screens/screens_steps.h"
#include "tests/logrec/log_fixture.h"

int main(int argc, char** argv) {
  using namespace vortan;
  if (argc < 2) {
    std::cerr << "usage: vortan_bench_find FOLDER [--network]\n";
    return 2;
  }
  const std::string folder = argv[1];
  logrec::testing::Workstation ws(nullptr, false,
                                  [](platform::FileSystem&) { return platform::MakePosixFileSystem(); });
  if (pgstore::IsDatabaseAddress(folder)) {
    ws.context.backends.Register(pgstore::PostgresBackend());
    ws.config.DataPrefix = folder;
  } else {
    ws.config.TablePath = folder + "/Q7k.DBF";
    ws.config.MemoPath = folder + "/Q7k.DBT";
  }
  ws.state.NetworkMode = argc > 2 && std::string(argv[2]) == "--network";
  if (!screens::OpenLogFiles(ws.context)) {
    std::cerr << "vortan_bench_find: the log did not open\n";
    return 1;
  }
  ws.mp.keyboard.IdlePasses(ws.Store().RecordCount());
  ws.mp.keyboard.Key(' ');
  ws.state.FindChoice = '2';
  ws.state.FindGoOn = true;
  std::string text = "nowhere";
  screens::ScanForMatch(ws.context, text);
  const bool whole = ws.state.CurrentRecNo == 1;
  screens::CloseLogFiles(ws.context);
  if (!whole) std::cerr << "vortan_bench_find: the scan stopped early\n";
  return whole ? 0 : 1;
}
