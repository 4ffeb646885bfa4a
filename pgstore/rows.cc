// A record's 512 bytes and its typed row: the fields as UTF-8 without
// their padding, the stamps as timestamps, the elapsed time in minutes.
// A record the typed columns cannot give back byte for byte keeps its
// bytes beside them.
#include <cstdio>
#include <cstring>

#include "pgstore/pgstore.h"

namespace vortan::pgstore {

namespace {

using logrec::kLogTableFields;

enum : std::size_t { kStartDate = 15, kStartTime, kStopDate, kStopTime, kElapsed, kMemoField };

struct Place {
  std::size_t at = 0, width = 0;
};

constexpr std::array<Place, logrec::kLogFieldCount> FieldPlaces() {
  std::array<Place, logrec::kLogFieldCount> places{};
  std::size_t at = 1;  // after the deletion flag
  for (std::size_t i = 0; i < logrec::kLogFieldCount; ++i) {
    places[i] = {at, kLogTableFields[i].Width};
    at += kLogTableFields[i].Width;
  }
  return places;
}
constexpr std::array<Place, logrec::kLogFieldCount> kPlaces = FieldPlaces();

std::string_view FieldOf(const logrec::RecordBytes& bytes, std::size_t i) {
  return {reinterpret_cast<const char*>(bytes.data()) + kPlaces[i].at, kPlaces[i].width};
}

void PutField(logrec::RecordBytes& bytes, std::size_t i, std::string_view value) {
  std::uint8_t* to = bytes.data() + kPlaces[i].at;
  const std::size_t n = std::min(value.size(), kPlaces[i].width);
  std::memcpy(to, value.data(), n);
  std::memset(to + n, ' ', kPlaces[i].width - n);
}

std::string_view TrimmedRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool Digits(std::string_view text, int& value) {
  value = 0;
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "mm/dd/yy" and "hh:mm" as a timestamp's text; the program's two-digit
// years up to 78 are 2000 + yy, later ones 1900 + yy.  nullopt when both
// are blank or either is not what the program writes (the check after the
// conversion then keeps the bytes).
std::optional<std::string> StampOf(std::string_view date, std::string_view time) {
  int month = 0, day = 0, yy = 0, hours = 0, minutes = 0;
  if (date.size() != 8 || time.size() != 5 || date[2] != '/' || date[5] != '/' || time[2] != ':' ||
      !Digits(date.substr(0, 2), month) || !Digits(date.substr(3, 2), day) ||
      !Digits(date.substr(6, 2), yy) || !Digits(time.substr(0, 2), hours) ||
      !Digits(time.substr(3, 2), minutes))
    return std::nullopt;
  if (!textkit::DateIsValid(day, month, yy <= 78 ? 2000 + yy : 1900 + yy) || hours > 23 || minutes > 59)
    return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:00", yy <= 78 ? 2000 + yy : 1900 + yy, month,
                day, hours, minutes);
  return std::string(text);
}

// The timestamp's text back as the record's date and time; a timestamp the
// server gives as "YYYY-MM-DD HH:MM:SS".
void PutStamp(logrec::RecordBytes& bytes, std::size_t dateField,
              const std::optional<std::string_view>& stamp) {
  if (!stamp || stamp->size() < 16) {
    PutField(bytes, dateField, "");
    PutField(bytes, dateField + 1, "");
    return;
  }
  const std::string_view s = *stamp;
  const char date[8] = {s[5], s[6], '/', s[8], s[9], '/', s[2], s[3]};
  PutField(bytes, dateField, {date, sizeof date});
  PutField(bytes, dateField + 1, s.substr(11, 5));
}

// A field's UTF-8 text into its place in code page 437; plain ASCII, by
// far the most of every log, is the same bytes and is copied as it is.
void PutText(logrec::RecordBytes& bytes, std::size_t i, std::string_view utf8) {
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) {
      PutField(bytes, i, platform::Utf8ToCp437(utf8));
      return;
    }
  PutField(bytes, i, utf8);
}

// Appends n as at least `digits` decimal digits.
char* PutNumber(char* at, std::int64_t n, int digits) {
  char reversed[24];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 || count < digits);
  while (count > 0) *at++ = reversed[--count];
  return at;
}

}  // namespace

std::string MemoFieldOf(std::int64_t memoKey, bool hasMemo) {
  if (!hasMemo) return std::string(10, ' ');
  std::string number = std::to_string(memoKey);
  return std::string(10 - std::min<std::size_t>(10, number.size()), ' ') + number;
}

Row RowOfRecord(const logrec::RecordBytes& bytes) {
  Row row;
  row.deleted = bytes[0] != ' ';
  for (std::size_t i = 0; i < 15; ++i) row.fields[i] = platform::Cp437ToUtf8(TrimmedRight(FieldOf(bytes, i)));
  row.start = StampOf(FieldOf(bytes, kStartDate), FieldOf(bytes, kStartTime));
  row.stop = StampOf(FieldOf(bytes, kStopDate), FieldOf(bytes, kStopTime));
  const std::string_view elapsed = FieldOf(bytes, kElapsed);
  int hours = 0, minutes = 0;
  if (elapsed[2] == ':' && Digits(elapsed.substr(0, 2), hours) && Digits(elapsed.substr(3, 2), minutes))
    row.elapsedMinutes = hours * 60 + minutes;
  // What the columns give back must be the bytes; where it is not (a NUL
  // in a field, a damaged stamp, a flag other than blank and '*'), the
  // bytes themselves go along.
  logrec::RecordBytes back{};
  RecordOfRow(row, FieldOf(bytes, kMemoField), back);
  bool nul = false;
  for (std::string& field : row.fields) {
    // A text column cannot hold a NUL; the bytes keep it.
    const std::size_t before = field.size();
    std::erase(field, '\0');
    nul = nul || field.size() != before;
  }
  if (nul || back != bytes) row.raw.emplace(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return row;
}

void RecordOfRow(const Row& row, std::string_view memoField, logrec::RecordBytes& bytes) {
  RowView view;
  view.deleted = row.deleted;
  for (std::size_t i = 0; i < 15; ++i) view.fields[i] = row.fields[i];
  if (row.start) view.start = *row.start;
  if (row.stop) view.stop = *row.stop;
  view.elapsedMinutes = row.elapsedMinutes;
  if (row.raw) view.raw = *row.raw;
  RecordOfView(view, memoField, bytes);
}

void RecordOfView(const RowView& row, std::string_view memoField, logrec::RecordBytes& bytes) {
  if (row.raw && row.raw->size() == bytes.size()) {
    std::memcpy(bytes.data(), row.raw->data(), bytes.size());
  } else {
    bytes.fill(' ');
    bytes[0] = row.deleted ? '*' : ' ';
    for (std::size_t i = 0; i < 15; ++i) PutText(bytes, i, row.fields[i]);
    PutStamp(bytes, kStartDate, row.start);
    PutStamp(bytes, kStopDate, row.stop);
    if (row.elapsedMinutes && *row.elapsedMinutes >= 0 && *row.elapsedMinutes < 100 * 60) {
      const char text[5] = {static_cast<char>('0' + *row.elapsedMinutes / 600),
                            static_cast<char>('0' + *row.elapsedMinutes / 60 % 10), ':',
                            static_cast<char>('0' + *row.elapsedMinutes % 60 / 10),
                            static_cast<char>('0' + *row.elapsedMinutes % 10)};
      PutField(bytes, kElapsed, {text, sizeof text});
    } else {
      PutField(bytes, kElapsed, "");
    }
  }
  PutField(bytes, kMemoField, memoField);
}

std::string Cp437OfUtf8(std::string_view utf8) {
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) return platform::Utf8ToCp437(utf8);
  return std::string(utf8);
}

std::string_view StampText(std::int64_t micros, std::array<char, 32>& text, StampDays* known) {
  // The server's own infinities stand for no time at all.
  if (micros == INT64_MAX || micros == INT64_MIN) return {};
  constexpr std::int64_t kDay = 86'400'000'000LL;
  std::int64_t days = micros / kDay, within = micros % kDay;
  if (within < 0) {
    within += kDay;
    --days;
  }
  // The server counts from 2000-01-01, day 10,957 after 1970-01-01.
  StampDays own;
  StampDays& cached = known ? *known : own;
  if (cached.days != days) {
    cached.days = days;
    cached.date = textkit::CivilFromDays(static_cast<long>(days + 10957));
  }
  const textkit::CalendarDate date = cached.date;
  std::int64_t year = date.year;
  const std::int64_t month = date.month, day = date.day;
  // As to_char's YYYY writes a year before the common era: its number.
  if (year <= 0) year = 1 - year;
  const std::int64_t seconds = within / 1'000'000;
  char* at = PutNumber(text.data(), year, 4);
  *at++ = '-';
  at = PutNumber(at, month, 2);
  *at++ = '-';
  at = PutNumber(at, day, 2);
  *at++ = ' ';
  at = PutNumber(at, seconds / 3600, 2);
  *at++ = ':';
  at = PutNumber(at, seconds / 60 % 60, 2);
  *at++ = ':';
  at = PutNumber(at, seconds % 60, 2);
  return {text.data(), static_cast<std::size_t>(at - text.data())};
}

}  // namespace vortan::pgstore
