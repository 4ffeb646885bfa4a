// The sample records the whole-log benchmarks fill their logs with.
#pragma once

#include <map>
#include <string>

namespace vortan::bench {

// Record i's fields: texts of the lengths real entries have, code page 437
// letters to convert and a quote to escape, start dates over four weeks.
inline std::map<std::string, std::string> SampleFields(int i) {
  const std::string n = std::to_string(i);
  return {{"FN01", "F-" + n},
          {"FN02", "Customer number " + n + ", of the log"},
          {"FN03", "J\x94rg M\x81ller, contact for account " + n},
          {"FN04", "Acme Widgets \"and\" Sons " + std::to_string(i % 40)},
          {"FN15", "kim"},
          {"STARTDATE", "05/" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "/24"},
          {"STARTTIME", "09:15"},
          {"STOPDATE", "05/06/24"},
          {"STOPTIME", "10:40"},
          {"ELAPSETIME", "01:25"}};
}

}  // namespace vortan::bench
