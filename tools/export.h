// What export writes besides its CSV: ISO stamps, the JSON array list
// --json shares, and the SQLite database.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "toolbase/toolbase.h"

namespace vortan::tools {

// "2024-05-06T09:15" from a stored date and time, the date alone when the
// time cannot be read, "" when the date cannot.
std::string IsoStamp(std::string_view date, std::string_view time);
// The same appended to out; false, nothing appended, when the date cannot
// be read.
bool AppendIsoStamp(std::string& out, std::string_view date, std::string_view time);

// export --json of the records produce hands to add, in that order, each
// written as it comes: list --json.
using RecordSink = std::function<void(const StoredRecord&)>;
void WriteJsonArray(std::ostream& out, const std::array<std::string, kTextFieldCount>& columns,
                    const std::function<void(const RecordSink& add)>& produce);
// The records produce gives as export --jsonl writes them (with
// --deleted when withDeleted).
void WriteJsonLines(std::ostream& out, const std::array<std::string, kTextFieldCount>& columns,
                    bool withDeleted, const std::function<void(const RecordSink& add)>& produce);

struct SqliteExport {
  std::string path;  // the database to make or replace
  bool withDeleted = false;
  // The records to write (the range and filters); unset: every one.
  std::function<bool(const StoredRecord&)> keeps;
  std::array<std::string, kTextFieldCount> labels;  // LoadLabels
};
// export --sqlite: the records it keeps into the tables records and
// labels of a new SQLite database, written beside the path in one
// transaction and renamed over it only when complete.  The exit code.
int WriteSqliteExport(ToolEnv& env, LogReader& reader, const SqliteExport& what);

}  // namespace vortan::tools
