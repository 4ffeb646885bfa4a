// The subcommands' side of a log on a PostgreSQL server: connecting, the
// lines that tell its faults, and init.
#include "toolbase/database_log.h"

#include <ostream>

#include "logrec/logrec.h"

namespace vortan::tools {

// Turns the outcome of connecting to, opening and checking a PostgreSQL log into an exit code,
// with a line on env.err when a step fails. CheckDatabase goes through OpenDatabaseLog, which goes
// through ConnectDatabase, so a failure lower down has already been told and its code is only
// passed up. The caller owns the Database that is connected or opened for it; CheckDatabase uses
// one of its own that ends with the call.
bool IsDatabasePlace(const std::optional<std::string>& place) {
  return place && pgstore::IsDatabaseAddress(*place);
}

int ExitCodeOf(const pgstore::Outcome& outcome) {
  using pgstore::Fault;
  switch (outcome.fault) {
    case Fault::None:
      return kExitOk;
    case Fault::Unreachable:
    case Fault::NoLog:
      return kExitUnreadable;
    case Fault::Exists:
    case Fault::NotEmpty:
    case Fault::NoRecord:
      return kExitUsage;
    case Fault::Changed:
      return kExitChanged;
    // These leave the switch for the write-failed code, as would a value outside the enumerators.
    // With no default label, compilers can warn when a new Fault lacks a case.
    case Fault::Dropped:
    case Fault::ReadOnlyRole:
    case Fault::Standby:
    case Fault::Refused:
      break;
  }
  return kExitWriteFailed;
}

int ReportDatabase(ToolEnv& env, std::string_view command, const pgstore::Outcome& outcome,
                   std::string_view place) {
  env.err << "vortan-tool " << command << ": " << outcome.message;
  if (outcome.fault == pgstore::Fault::NoLog)
    env.err << "; make one with 'vortan-tool init " << pgstore::ShownAddress(place) << "'";
  env.err << "\n";
  return ExitCodeOf(outcome);
}

int ConnectDatabase(ToolEnv& env, std::string_view command, const std::string& place, pgstore::Database& db) {
  pgstore::Address address;
  std::string error;
  // No Outcome exists yet at this point, so the line is written here instead of by ReportDatabase,
  // and db is left untouched.
  if (!pgstore::ParseAddress(place, address, error)) {
    env.err << "vortan-tool " << command << ": " << pgstore::ShownAddress(place) << ": " << error << "\n";
    return kExitUsage;
  }
  const pgstore::Outcome connected = db.Connect(address);
  return connected.Ok() ? kExitOk : ReportDatabase(env, command, connected, place);
}

int OpenDatabaseLog(ToolEnv& env, std::string_view command, const std::string& place, pgstore::Database& db) {
  if (const int code = ConnectDatabase(env, command, place, db); code != kExitOk) return code;
  const pgstore::Outcome opened = db.Open();
  return opened.Ok() ? kExitOk : ReportDatabase(env, command, opened, place);
}

int CheckDatabase(ToolEnv& env, const std::string& place) {
  pgstore::Database db;
  if (const int code = OpenDatabaseLog(env, "check", place, db); code != kExitOk) return code;
  std::vector<std::string> faults;
  pgstore::Database::CheckCounts counts;
  const pgstore::Outcome checked = db.Check(faults, &counts);
  // A check that could not be carried out ends with its fault's code; problems found in the log
  // are listed on env.out and give kExitProblem.
  if (!checked.Ok()) return ReportDatabase(env, "check", checked, place);
  for (const std::string& fault : faults) env.out << db.Where().shown << ": " << fault << "\n";
  if (!faults.empty()) {
    env.err << "vortan-tool check: " << faults.size() << (faults.size() == 1 ? " problem" : " problems")
            << " found\n";
    return kExitProblem;
  }
  // Only a note: the "sound" line still follows and the exit code stays kExitOk.
  if (counts.keptAsBytes > 0)
    env.out << db.Where().shown << ": note: " << counts.keptAsBytes
            << " records hold bytes no column can (a damaged stamp, a NUL); they are kept as they came\n";
  env.out << "sound: " << counts.records << " records, " << counts.deleted << " deleted, " << counts.memos
          << " memos\n";
  return kExitOk;
}

std::optional<pgstore::Labels> DatabaseLabels(const std::string& place) {
  const std::optional<std::string> config = pgstore::PostgresBackend().config(place);
  // Nothing is printed here.
  if (!config) return std::nullopt;
  return pgstore::LabelsOfConfig(*config);
}

}  // namespace vortan::tools
