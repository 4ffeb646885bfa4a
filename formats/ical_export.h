// export --ical: the records as an iCalendar file (RFC 5545), one event per
// live record, for any calendar program.  The stamps are local times
// without a zone; they go into the calendar in UTC, read in the zone TZ
// names, so a calendar program in any zone shows them at the right hour.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolbase/toolbase.h"

namespace vortan::tools {

struct IcalExport {
  std::string path;                                // the calendar file, made anew; "-" for standard output
  std::function<bool(const StoredRecord&)> keeps;  // which records become events
  std::vector<int> summaryFields;                  // 0-based text fields
  std::string logFolder;                           // real path, for the UIDs
};

// Writes the calendar of the records reader gives; a file is written beside
// the path and renamed over it only when complete.  The exit code.
int WriteIcalExport(ToolEnv& env, LogReader& reader, const IcalExport& what);

// The fields of --summary ("4,5", or any name FieldNames knows), 0-based; false
// with the reason in error.
bool ParseSummaryFields(std::string_view list, const FieldNames& names, std::vector<int>& fields,
                        std::string& error);

// A TEXT value escaped as the RFC asks: backslash, semicolon and comma
// behind a backslash, a line break as \n.
void AppendIcalText(std::string& out, std::string_view utf8);
// One content line ended by CR LF, folded so that no line is longer than
// 75 octets; a fold never splits a UTF-8 character.
void AppendFoldedLine(std::string& out, std::string_view line);

}  // namespace vortan::tools
