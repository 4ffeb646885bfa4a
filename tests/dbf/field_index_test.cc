// The field-name index: the hash methods, the choice between them, chains
// in the overflow area, and lookups.
#include <map>
#include <string>

#include "tests/dbf/dbf_test_util.h"

namespace vortan::dbf::testing {
namespace {

// Pins down how field names map to slots 0 to 126 and what the index built at table open does with
// them. NameHash is checked first against fixed numbers. The later tests open tables made by a
// TableBuilder and check the hash method chosen, the raw index entries and the results of
// FindField. A lookup depends on the method picked at open, so a change in one hash can alter the
// choice, the index layout and the lookups together.
TEST(NameHashTest, WorkedValues) {
  struct Case {
    int method;
    std::string name;
    int slot;
  };
  // Two rows worked out: method 2 takes 10 x (65 - 47) = 180 for A, and 180 mod 127 = 53; method 7
  // takes 65 + 47 = 112.
  const Case cases[] = {
      {1, "A", 65},
      {2, "A", 53},
      {3, "A", 65},
      {4, "A", 65},
      {5, "A", 84},
      {6, "A", 90},
      {7, "A", 112},
      {8, "A", 7},
      {9, "A", 0},
      {2, " ", 23},        // 10 x (32 - 47) = -150: the remainder's sign is dropped
      {1, "\xFF\xFF", 1},  // one 16-bit word of -1
      {7, "AB", (65 + 47 + 66 + 43) % 127},
  };
  for (const Case& c : cases) EXPECT_EQ(NameHash(c.method, c.name), c.slot) << c.method << " " << c.name;
  for (int m = 1; m <= 8; ++m) {
    EXPECT_EQ(NameHash(m, "ABCDEFGHIJK"), NameHash(m, "ABCDEFGHIJ")) << m;
    for (const auto& f : kLogTableFields) {
      int h = NameHash(m, f.Name);
      EXPECT_TRUE(h >= 0 && h <= 126) << m << f.Name;
    }
  }
}

using FieldIndexTest = EngineTest;

TEST_F(FieldIndexTest, NamesThatShareASlotUnderEveryMethodBothResolve) {
  // Characters 127 apart land in the same slot under all eight methods.
  TableBuilder b;
  // 0xC0 is 192 = 65 + 127. The first field starts at offset 1, behind the deletion byte, so the
  // second starts at 1 + 2 = 3.
  b.Field("A", 2).Field("\xC0", 3);
  ASSERT_STATUS(OpenTable(b), Ok);
  EXPECT_EQ(table->HashMethod, 1);
  int h = NameHash(1, "A");
  // The slot holds 256 instead of a field number: it leads to the overflow area, which fills
  // downward here, field 1 at 256 and field 2 at 255.
  EXPECT_EQ(table->FieldIndex[h], 256);
  EXPECT_EQ(table->FieldIndex[256], 1) << "the first in file order moved to the overflow area";
  EXPECT_EQ(table->FieldIndex[255], 2);
  FieldLocation where;
  EXPECT_STATUS(engine.FindField(*table, "a", where), Ok);
  EXPECT_EQ(where.Number, 1);
  EXPECT_STATUS(engine.FindField(*table, "\xC0", where), Ok);
  EXPECT_EQ(where.Number, 2);
  EXPECT_EQ(where.Offset, 3);
  EXPECT_EQ(where.Length, 3);
}

TEST_F(FieldIndexTest, ChoosesTheMethodWithFewestCollisionsLowestOnATie) {
  TableBuilder one;
  one.Field("ONLY", 1);
  ASSERT_STATUS(OpenTable(one), Ok);
  EXPECT_EQ(table->HashMethod, 1);
  ASSERT_STATUS(engine.CloseTable(table), Ok);

  // Two names that collide under methods 1 and 2 but not under 3.
  std::map<std::pair<int, int>, std::string> seen;
  std::string first, second;
  // There are 26^3 = 17576 names but only 127 x 127 = 16129 slot pairs, so some names must share
  // both slots; the search also needs method 3 to separate them.
  for (char x = 'A'; x <= 'Z' && second.empty(); ++x)
    for (char y = 'A'; y <= 'Z' && second.empty(); ++y)
      for (char z = 'A'; z <= 'Z' && second.empty(); ++z) {
        std::string name{x, y, z};
        auto key = std::make_pair(NameHash(1, name), NameHash(2, name));
        auto it = seen.find(key);
        if (it != seen.end() && NameHash(3, it->second) != NameHash(3, name)) {
          first = it->second;
          second = name;
        }
        // emplace keeps the first name stored under a key, so later names are compared with that
        // one.
        seen.emplace(key, name);
      }
  ASSERT_FALSE(second.empty());
  TableBuilder two;
  two.Field(first, 1).Field(second, 1);
  ASSERT_STATUS(OpenTable(two), Ok);
  EXPECT_EQ(table->HashMethod, 3) << first << " " << second;
}

TEST_F(FieldIndexTest, LookupsOnTheLogTable) {
  TableBuilder b;
  for (const auto& f : kLogTableFields) b.Field(std::string(f.Name), f.Width, f.Type);
  ASSERT_EQ(b.RecordLength(), kLogRecordLength);
  ASSERT_STATUS(OpenTable(b), Ok);
  // Byte 0 of a record is the deletion mark; each field then starts where the widths before it
  // end.
  std::uint16_t offset = 1;
  for (std::size_t i = 0; i < kLogTableFields.size(); ++i) {
    FieldLocation where;
    EXPECT_STATUS(engine.FindField(*table, kLogTableFields[i].Name, where), Ok) << kLogTableFields[i].Name;
    EXPECT_EQ(where.Number, i + 1);
    EXPECT_EQ(where.Offset, offset);
    offset += kLogTableFields[i].Width;
  }
  FieldLocation where;
  EXPECT_STATUS(engine.FindField(*table, "startdate", where), Ok);
  EXPECT_EQ(where.Number, 16);
  EXPECT_STATUS(engine.FindField(*table, "ELAPSETIMEXYZ", where), Ok) << "only 10 characters count";
  EXPECT_EQ(where.Number, 20);
  EXPECT_STATUS(engine.FindField(*table, "FN16", where), ErrNotFound);
  EXPECT_EQ(where.Number, 0);
  EXPECT_STATUS(engine.FindField(*table, "", where), ErrNotFound);
  EXPECT_EQ(state.LastStatus, EngineStatus::ErrNotFound);
}

}  // namespace
}  // namespace vortan::dbf::testing
