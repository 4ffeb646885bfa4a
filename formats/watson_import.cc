// import --from watson: Watson's frames file, a JSON array of frames
// [start, stop, project, id, tags, updated_at] with the times in seconds
// since 1970, or what `watson log --json` prints, a JSON array of objects
// with "start" and "stop" as ISO 8601 times with their UTC offset.
#include <algorithm>
#include <cctype>

#include "formats/tracker_import.h"

namespace vortan::tools {

namespace {

// Seconds since 1970 as the frames file writes them; a fraction is dropped.
std::optional<std::int64_t> EpochSeconds(const JsonNode& node) {
  // A quoted number such as "1541151094" is Text and gives nothing; only a bare JSON number is
  // taken.
  if (node.kind != JsonNode::Kind::Number) return std::nullopt;
  const std::string_view text = node.text;
  // With no point in the text, find gives npos and whole is the entire number; "1541151094.5"
  // gives "1541151094".
  const std::string_view whole = text.substr(0, text.find('.'));
  // Twelve digits at most keep stoll below from overflowing. A minus sign or an exponent is not a
  // digit, so -5 and 1e9 are refused here.
  if (whole.empty() || whole.size() > 12 || !std::all_of(whole.begin(), whole.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    return std::nullopt;
  // The size test keeps substr from starting past the end, which would throw, when there is no
  // point.
  const std::string_view fraction = whole.size() < text.size() ? text.substr(whole.size() + 1) : "";
  if (!std::all_of(fraction.begin(), fraction.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::stoll(std::string(whole));
}

// "2018-11-02T10:31:34+01:00" (a fraction of a second and Z allowed).
std::optional<std::int64_t> IsoInstant(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Text) return std::nullopt;
  const std::string_view text = node.text;
  // Reads exactly length digits from at; -1 stands for a non-digit or a field running past the
  // end, so callers need only test for a negative.
  auto number = [&](std::size_t at, std::size_t length) -> int {
    if (at + length > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  // Twenty bytes is the shortest form, 19 of date and time and a Z. Testing the size first makes
  // the fixed indexes after it valid.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const std::optional<CalendarDate> date = ParseDateArgument(text.substr(0, 10));
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // Second 60 is let through for a leap second.
  if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  // Byte 19 follows the seconds; a fraction there is skipped, so both input forms give whole
  // seconds.
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  }
  int offset = 0;
  // The zone must end the text exactly: a time without one, or with anything after it, is refused
  // rather than taken as local.
  if (at + 1 == text.size() && text[at] == 'Z') {
    offset = 0;
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':' &&
             number(at + 1, 2) >= 0 && number(at + 4, 2) >= 0) {
    // Minutes east of UTC: "+01:00" gives 60, "-03:30" gives -210.
    offset = (number(at + 1, 2) * 60 + number(at + 4, 2)) * (text[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // Local time less its offset is UTC: 10:31:34+01:00 becomes 09:31:34, and a negative offset
  // adds.
  return UtcSeconds(*date, hour, minute, second) - offset * 60;
}

// Joins the tags with single spaces, "a" and "b" to "a b". A missing or null node counts as no
// tags; on false, joined may hold the tags before the bad one and is not to be used.
bool Tags(const JsonNode* node, std::string& joined) {
  joined.clear();
  if (node == nullptr || node->kind == JsonNode::Kind::Null) return true;
  if (node->kind != JsonNode::Kind::Array) return false;
  for (const JsonNode& tag : node->items) {
    if (tag.kind != JsonNode::Kind::Text) return false;
    joined += (joined.empty() ? "" : " ") + tag.text;
  }
  return true;
}

// One frame, of the frames file or of watson log --json, handed on or
// refused.
void ReadFrame(const JsonNode& frame, TrackerInput& input) {
  {
    TrackerInterval interval;
    interval.line = frame.line;
    // These point into frame or stay null for a member that is absent, so both forms share the
    // checks below.
    const JsonNode *start = nullptr, *stop = nullptr, *project = nullptr, *id = nullptr, *tags = nullptr;
    bool frameFile = false;
    // Five elements suffice, as updated_at is not read; a shorter array falls to the refusal
    // below.
    if (frame.kind == JsonNode::Kind::Array && frame.items.size() >= 5) {
      frameFile = true;
      start = &frame.items[0];
      stop = &frame.items[1];
      project = &frame.items[2];
      id = &frame.items[3];
      tags = &frame.items[4];
    } else if (frame.kind == JsonNode::Kind::Object) {
      start = frame.Member("start");
      stop = frame.Member("stop");
      project = frame.Member("project");
      id = frame.Member("id");
      tags = frame.Member("tags");
    } else {
      input.Refuse(
          frame.line,
          "a frame is [start, stop, project, id, tags, updated_at] or an object of watson log --json");
      return;
    }
    // The form decides the reader: an ISO text in a frames file, or a bare number in the log's
    // JSON, is refused.
    const std::optional<std::int64_t> startAt = start
                                                    ? (frameFile ? EpochSeconds(*start) : IsoInstant(*start))
                                                    : std::nullopt;
    const std::optional<std::int64_t> stopAt = stop ? (frameFile ? EpochSeconds(*stop) : IsoInstant(*stop))
                                                    : std::nullopt;
    const char* form = frameFile ? "seconds since 1970" : "an ISO 8601 time with its offset";
    if (!startAt || !stopAt) {
      // When both times are bad, only start is told, so a frame gives one refusal at most.
      const std::string which = !startAt ? "start" : "stop";
      const JsonNode* bad = !startAt ? start : stop;
      input.Refuse(frame.line, bad == nullptr ? "the frame has no " + which
                                              : "the " + which + " \"" + bad->text + "\" is not " + form);
      return;
    }
    std::string joined;
    // Tags runs only once the project is known to be a text, so the message below can tell from
    // the project alone which of the two failed.
    if (project == nullptr || project->kind != JsonNode::Kind::Text || !Tags(tags, joined)) {
      input.Refuse(frame.line, project == nullptr || project->kind != JsonNode::Kind::Text
                                   ? "the project is not a text"
                                   : "the tags are not an array of texts");
      return;
    }
    interval.start = *startAt;
    // The end is set on every interval handed on; a frame without a stop was refused above, so
    // none counts as still running.
    interval.end = *stopAt;
    // The tags go as one joined part, there even when empty, not one by one under kTagPart.
    interval.parts = {{"project", project->text}, {"tags", joined}};
    // An id that is missing or not a text just leaves the part out; the frame is still taken.
    if (id && id->kind == JsonNode::Kind::Text) interval.parts.emplace_back("id", id->text);
    input.Add(std::move(interval));
  }
}

}  // namespace

void ReadWatsonFrames(InputWindow& window, TrackerInput& input) {
  ReadJsonArrayIntervals(window, input, ReadFrame, "Watson's frames are a JSON array ([...])");
}

}  // namespace vortan::tools
