// import --from timewarrior: the JSON array `timew export` prints, one
// interval per object with its start and end in UTC as YYYYMMDDTHHMMSSZ,
// its tags and its annotation.  An interval without an end still runs.
// timew export lists an interval's tags sorted by their spelling, so where
// a tag lies in the list says nothing about what it is: each tag is a part
// "tag" of its own, and the map says by name which tags go where.
#include <algorithm>

#include "formats/tracker_import.h"

namespace vortan::tools {

namespace {

// "20260329T003000Z" as seconds since 1970.
std::optional<std::int64_t> TimewarriorInstant(std::string_view text) {
  if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const CalendarDate date{number(0, 4), number(4, 2), number(6, 2)};
  const int hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
  if (date.year < 0 || date.month < 1 || date.month > 12 || date.day < 1 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  // A day beyond its month (Feb 30) comes back as another date.
  const CalendarDate back = CivilFromDays(DaysFromCivil(date));
  if (back.day != date.day) return std::nullopt;
  return UtcSeconds(date, hour, minute, second);
}

// One interval's object, handed on or refused.
void ReadInterval(const JsonNode& object, TrackerInput& input) {
  if (object.kind != JsonNode::Kind::Object)
    return input.Refuse(object.line, "an interval is a JSON object ({...})");
  TrackerInterval interval;
  interval.line = object.line;
  const JsonNode* start = object.Member("start");
  const JsonNode* end = object.Member("end");
  std::optional<std::int64_t> startAt, endAt;
  if (start == nullptr || start->kind != JsonNode::Kind::Text)
    return input.Refuse(object.line, "the interval has no \"start\" text");
  if (!(startAt = TimewarriorInstant(start->text)))
    return input.Refuse(object.line, "\"start\": \"" + start->text + "\" is not a time as YYYYMMDDTHHMMSSZ");
  if (end != nullptr && (end->kind != JsonNode::Kind::Text || !(endAt = TimewarriorInstant(end->text))))
    return input.Refuse(object.line, "\"end\": \"" + end->text + "\" is not a time as YYYYMMDDTHHMMSSZ");
  interval.start = *startAt;
  interval.end = endAt;
  std::vector<std::string> tags;
  bool ok = true;
  if (const JsonNode* list = object.Member("tags")) {
    ok = list->kind == JsonNode::Kind::Array &&
         std::all_of(list->items.begin(), list->items.end(),
                     [](const JsonNode& tag) { return tag.kind == JsonNode::Kind::Text; });
    if (ok)
      for (const JsonNode& tag : list->items) tags.push_back(tag.text);
  }
  const JsonNode* annotation = object.Member("annotation");
  if (!ok || (annotation != nullptr && annotation->kind != JsonNode::Kind::Text))
    return input.Refuse(object.line,
                        ok ? "\"annotation\" is not a text" : "\"tags\" is not an array of texts");
  std::string others;
  for (std::size_t i = 1; i < tags.size(); ++i) others += (i > 1 ? " " : "") + tags[i];
  for (const std::string& tag : tags) interval.parts.emplace_back(std::string(kTagPart), tag);
  if (!tags.empty()) interval.parts.emplace_back("first-tag", tags[0]);
  interval.parts.emplace_back("other-tags", others);
  if (annotation) interval.parts.emplace_back("annotation", annotation->text);
  if (const JsonNode* id = object.Member("id"); id && id->kind == JsonNode::Kind::Number)
    interval.parts.emplace_back("id", id->text);
  input.Add(std::move(interval));
}

}  // namespace

void ReadTimewarriorExport(InputWindow& window, TrackerInput& input) {
  ReadJsonArrayIntervals(window, input, ReadInterval,
                         "timew export prints a JSON array ([...]) of intervals");
}

}  // namespace vortan::tools
