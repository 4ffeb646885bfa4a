// The sample records the whole-log benchmarks fill their logs with.
#pragma once

#include <map>
#include <string>

namespace vortan::bench {

// Record i's fields: texts of the lengths real entries have, code page 437
// letters to convert and a quote to escape, days over four weeks, each
// record stopped on its own day (a stop before its start is refused by
// import, which would then measure a refusal instead of the appends).
inline std::map<std::string, std::string> SampleFields(int i) {
  const std::string n = std::to_string(i);
  const std::string day = "05/" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "/24";
  return {{"FN01", "F-" + n},
          {"FN02", "Customer number " + n + ", of the log"},
          {"FN03", "J\x94rg M\x81ller, contact for account " + n},
          {"FN04", "Acme Widgets \"and\" Sons " + std::to_string(i % 40)},
          {"FN15", "kim"},
          {"STARTDATE", day},
          {"STARTTIME", "09:15"},
          {"STOPDATE", day},
          {"STOPTIME", "10:40"},
          {"ELAPSETIME", "01:25"}};
}

}  // namespace vortan::bench
