// The program's find over a log on the tests' server, which names the
// records that may hold the text instead of sending every one: each search
// shows the same matches in the same order, and leaves the same record
// loaded, as over the same records in the files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pgstore/pgstore.h"
#include "screens/screens.h"
#include "screens/screens_steps.h"
#include "tests/logrec/log_fixture.h"
#include "tests/pgstore/pg_test_server.h"

namespace vortan::pgstore {
namespace {

using logrec::testing::LogBuilder;
using logrec::testing::Workstation;

// What a find of text in the second field showed and left.
struct Seen {
  std::vector<std::string> rows;
  std::int32_t current = 0;
  std::int16_t deletedMark = 0;
  std::string loaded;
  bool operator==(const Seen&) const = default;
};

Seen FindIn(Workstation& ws, const std::string& text) {
  Seen seen;
  EXPECT_TRUE(ws.Open());
  ws.mp.keyboard.Type("2");
  ws.mp.keyboard.Type(text + "<Enter>");
  for (int i = 0; i < 12; ++i) {
    ws.mp.keyboard.IdlePasses(400);
    ws.mp.keyboard.Then([&] {
      seen.rows.push_back(std::to_string(ws.state.CurrentRecNo) + ": " + ws.RowText(23, 3) + " | " +
                          ws.RowText(5));
    });
    ws.mp.keyboard.Type(" ");
  }
  screens::FindMenu(ws.context);
  seen.current = ws.state.CurrentRecNo;
  seen.deletedMark = ws.state.DeletedMark;
  seen.loaded = std::string(ws.state.WorkRecord.FN01.view());
  screens::CloseLogFiles(ws.context);
  return seen;
}

TEST(ServerFind, EverySearchShowsWhatTheFilesShow) {
  // 300 records, so that a text most of them hold is asked of no one; a
  // few with what a pattern or a conversion could get wrong.
  LogBuilder log;
  const std::vector<std::string> special = {
      "Caf\x82 M\x81LLER", "CAF\x90 m\x9Aller",        "a.b [x] \\d+", "A*B", "ends in blanks  ",
      "50% off_sale",      std::string("nul\0here", 8)};
  for (int i = 1; i <= 300; ++i) {
    std::string fn02 = i % 40 == 0 ? special[static_cast<std::size_t>(i / 40) % special.size()]
                                   : "plain " + std::to_string(i % 17);
    log.Add({{"FN01", "F" + std::to_string(i)}, {"FN02", fn02}}, "memo", i % 9 == 0 ? '*' : ' ');
  }
  testing::TestDatabase db;
  ASSERT_EQ(db.Error(), "");
  {
    Address address;
    std::string error;
    ASSERT_TRUE(ParseAddress(db.Address("found"), address, error)) << error;
    Database server;
    ASSERT_TRUE(server.Connect(address).Ok());
    ASSERT_TRUE(server.Create({}).Ok());
    std::vector<NewRow> rows;
    for (int i = 0; i < 300; ++i) {
      NewRow row;
      std::memcpy(row.bytes.data(), log.table.data() + log.HeaderLength() + i * log.RecordLength(),
                  log.RecordLength());
      row.memo = "memo";
      rows.push_back(row);
    }
    std::int32_t first = 0;
    ASSERT_TRUE(server.Append(rows, first).Ok());
  }
  ASSERT_EQ(db.Value("SELECT count(raw) FROM vortan_found"), "1");
  for (const std::string text : {"caf\x82", "m\x81ller", "A.B", "[X]", "\\D", "*", "A*B", "IN BLANKS ",
                                 "BLANKS  ", "50%", "_SALE", "NUL", "PLAIN 1", "PLAIN", "NOWHERE", " "}) {
    SCOPED_TRACE(text);
    Workstation files;
    files.Install(log);
    Workstation server;
    server.context.backends.Register(PostgresBackend());
    server.config.DataPrefix = db.Address("found");
    const Seen onFiles = FindIn(files, text);
    const Seen onServer = FindIn(server, text);
    EXPECT_EQ(onServer.rows, onFiles.rows);
    EXPECT_EQ(onServer.current, onFiles.current);
    EXPECT_EQ(onServer.deletedMark, onFiles.deletedMark);
    EXPECT_EQ(onServer.loaded, onFiles.loaded);
  }
}

}  // namespace
}  // namespace vortan::pgstore
