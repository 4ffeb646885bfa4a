/*
 * Checks the conversion between a log record's raw bytes and the typed row kept for it in the
 * database. Record builds the input bytes, RowOfRecord turns them into columns, and RecordOfRow
 * must rebuild the same bytes. A record that the columns can express carries no raw copy, while a
 * damaged one keeps its bytes in raw so that it still comes back unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pgstore/pgstore.h"

namespace vortan::pgstore {
namespace {

// A record's bytes with the given fields (name, value); the rest blank.
logrec::RecordBytes Record(std::initializer_list<std::pair<std::string_view, std::string_view>> values,
                           char flag = ' ') {
  logrec::RecordBytes bytes;
  bytes.fill(' ');
  bytes[0] = static_cast<std::uint8_t>(flag);
  for (const auto& [name, value] : values) {
    // Byte 0 holds the deletion flag, so the fields start at 1 and each one's offset is the sum of
    // the widths before it.
    std::size_t at = 1;
    for (const dbf::FieldDef& f : logrec::kLogTableFields) {
      // A longer value is cut at the field's width, a shorter one keeps its trailing blanks, and
      // an unknown name changes nothing.
      if (f.Name == name)
        std::memcpy(bytes.data() + at, value.data(), std::min<std::size_t>(value.size(), f.Width));
      at += f.Width;
    }
  }
  return bytes;
}

TEST(Rows, ASoundRecordIsTypedAndComesBackByteForByte) {
  const logrec::RecordBytes bytes = Record({{"FN01", "T-1"},
                                            {"FN04", "Caf\x82 M\x81ller \xAB"},  // é ü ½ in code page 437
                                            {"FN15", "kim"},
                                            {"STARTDATE", "12/17/26"},
                                            {"STARTTIME", "09:15"},
                                            {"STOPDATE", "12/18/26"},
                                            {"STOPTIME", "01:05"},
                                            {"ELAPSETIME", "15:50"},
                                            {"MEMOFLD", "         7"}},
                                           '*');
  const Row row = RowOfRecord(bytes);
  EXPECT_TRUE(row.deleted);
  EXPECT_EQ(row.fields[0], "T-1");
  EXPECT_EQ(row.fields[3], "Café Müller ½");
  EXPECT_EQ(row.fields[1], "");
  EXPECT_EQ(row.start, "2026-12-17 09:15:00");
  EXPECT_EQ(row.stop, "2026-12-18 01:05:00");
  // 15 * 60 + 50 = 950.
  EXPECT_EQ(row.elapsedMinutes, 950);
  EXPECT_FALSE(row.raw) << "a sound record needs no bytes beside its columns";
  logrec::RecordBytes back{};
  // The memo field's text is passed in separately, and must equal the record's own for the bytes
  // to match.
  RecordOfRow(row, "         7", back);
  EXPECT_EQ(back, bytes);
}

TEST(Rows, CenturyOfTwoDigitYears) {
  // The century turns between 78, read as 2078, and 79, read as 1979.
  EXPECT_EQ(RowOfRecord(Record({{"STARTDATE", "01/02/78"}, {"STARTTIME", "00:00"}})).start,
            "2078-01-02 00:00:00");
  EXPECT_EQ(RowOfRecord(Record({{"STARTDATE", "01/02/79"}, {"STARTTIME", "23:59"}})).start,
            "1979-01-02 23:59:00");
}

TEST(Rows, WhatTheColumnsCannotHoldKeepsItsBytes) {
  const logrec::RecordBytes damaged[] = {
      Record({{"STARTDATE", "02/30/26"}, {"STARTTIME", "09:00"}}),  // no such day
      Record({{"STARTDATE", "12/17/26"}, {"STARTTIME", "  :  "}}),
      Record({{"ELAPSETIME", "1:5  "}}),
      Record({{"FN02", std::string_view("a\0b", 3)}}),
      Record({{"FN03", "x"}}, '?'),
  };
  for (const logrec::RecordBytes& bytes : damaged) {
    const Row row = RowOfRecord(bytes);
    ASSERT_TRUE(row.raw);
    logrec::RecordBytes back{};
    RecordOfRow(row, "          ", back);
    EXPECT_EQ(back, bytes);
  }
  // A blank record is sound: no stamps, no elapsed time.
  const Row blank = RowOfRecord(Record({}));
  EXPECT_FALSE(blank.raw);
  EXPECT_FALSE(blank.start);
  EXPECT_FALSE(blank.elapsedMinutes);
}

TEST(Rows, MemoFieldTellsTheRevision) {
  // The number is right-aligned in ten characters; without a memo the field is ten blanks.
  EXPECT_EQ(MemoFieldOf(12, true), "        12");
  EXPECT_EQ(MemoFieldOf(12, false), "          ");
}

}  // namespace
}  // namespace vortan::pgstore
