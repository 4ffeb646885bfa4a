// The hashed field-name index: eight hash methods, the one with the fewest
// collisions kept per table, and the lookup through it.
#include <algorithm>
#include <array>

#include "dbf/dbf.h"
#include "dbf/engine_util.h"

namespace vortan::dbf {

namespace {
constexpr std::size_t kNameChars = 10;
constexpr int kPrimarySlots = 127;
constexpr std::uint16_t kFirstOverflowRef = 128;
constexpr std::array<std::int32_t, 10> kP = {47, 43, 37, 23, 19, 17, 13, 11, 7, 5};
constexpr std::array<std::int32_t, 10> kQ = {5, 7, 11, 13, 17, 19, 23, 37, 43, 47};

std::int16_t W(const std::uint8_t* b) { return static_cast<std::int16_t>(b[0] | (b[1] << 8)); }
std::uint32_t L(const std::uint8_t* b) { return static_cast<std::uint32_t>(detail::Le32(b)); }
// Products are taken as signed 16-bit values before they are added.
std::uint32_t Product16(std::int32_t a, std::int32_t b) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(a * b)));
}

// Builds the index of the table's names with one method; returns the
// number of collisions.
int BuildWith(DbfTable& table, int method) {
  auto& slots = table.FieldIndex;
  slots.fill(0);
  int next = 256;
  int collisions = 0;
  for (std::size_t j = 1; j <= table.Descriptors.size(); ++j) {
    auto field = static_cast<std::uint16_t>(j);
    int h = NameHash(method, table.Descriptors[j - 1].Name);
    if (slots[h] == 0 && field < kFirstOverflowRef) {
      slots[h] = field;
    } else if (slots[h] == 0) {
      // Field 128 in a primary slot would read as an overflow reference;
      // it goes to the overflow area alone, which is not a collision.
      slots[h] = static_cast<std::uint16_t>(next);
      slots[next--] = field;
    } else if (slots[h] >= kFirstOverflowRef) {
      ++collisions;
      slots[next--] = field;
    } else {
      ++collisions;
      slots[next] = slots[h];
      slots[h] = static_cast<std::uint16_t>(next);
      slots[next - 1] = field;
      next -= 2;
    }
  }
  return collisions;
}
}  // namespace

int NameHash(int method, std::string_view name) {
  name = name.substr(0, std::min(name.size(), kNameChars));
  std::array<std::uint8_t, kNameChars> b{};
  for (std::size_t i = 0; i < name.size(); ++i) b[i] = static_cast<std::uint8_t>(name[i]);
  std::uint32_t sum = 0;  // 32-bit wrap-around, read as signed at the end
  auto c = [&](std::size_t i) { return static_cast<std::int32_t>(b[i]); };
  switch (method) {
    case 1: {
      std::uint16_t s16 = 0;
      for (std::size_t i = 0; i < kNameChars; i += 2) s16 = static_cast<std::uint16_t>(s16 + W(&b[i]));
      sum = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(s16)));
      break;
    }
    case 2:
      for (std::size_t i = 0; i < name.size(); ++i)
        sum += Product16(static_cast<std::int32_t>(10 - i), c(i) - 47);
      break;
    case 3:
      sum = L(&b[0]) + L(&b[4]) + static_cast<std::uint32_t>(std::int32_t{W(&b[8])});
      break;
    case 4:
      sum = L(&b[0]) + L(&b[6]) + static_cast<std::uint32_t>(std::int32_t{W(&b[4])});
      break;
    case 5:
      for (std::size_t i = 0; i < name.size(); ++i) sum += Product16(c(i) - 47, kP[i]);
      break;
    case 6:
      for (std::size_t i = 0; i < name.size(); ++i) sum += Product16(c(i) - 47, kQ[i]);
      break;
    case 7:
      for (std::size_t i = 0; i < name.size(); ++i) sum += static_cast<std::uint32_t>(c(i) + kP[i]);
      break;
    case 8:
      for (std::size_t i = 0; i < name.size(); ++i) sum += Product16(c(i), kP[i]);
      break;
    default:
      return 0;
  }
  std::int32_t rem = static_cast<std::int32_t>(sum) % kPrimarySlots;
  return rem < 0 ? -rem : rem;
}

EngineStatus DbfEngine::BuildFieldIndex(DbfTable& table) {
  // A later method must have strictly fewer collisions to win.
  int best = kMaxFields;
  int bestMethod = 1;
  for (int method = 1; method <= 8; ++method) {
    int collisions = BuildWith(table, method);
    if (collisions < best) {
      best = collisions;
      bestMethod = method;
    }
  }
  BuildWith(table, bestMethod);
  table.HashMethod = static_cast<std::uint8_t>(bestMethod);
  return EngineStatus::Ok;
}

EngineStatus DbfEngine::FindField(DbfTable& table, std::string_view name, FieldLocation& where) {
  where = FieldLocation{};
  std::string key = detail::UpperCase(name.substr(0, std::min(name.size(), kNameChars)));
  auto matches = [&](std::uint16_t field) {
    return field >= 1 && field <= table.Descriptors.size() && table.Descriptors[field - 1].Name == key;
  };
  std::uint16_t found = 0;
  if (!table.Descriptors.empty()) {
    std::uint16_t d = table.FieldIndex[NameHash(table.HashMethod, key)];
    if (d != 0 && d < kFirstOverflowRef) {
      if (matches(d)) found = d;
    } else if (d != 0) {
      // The chain runs downward to the first empty slot; slot 128 always is.
      for (int p = d; p >= kFirstOverflowRef && table.FieldIndex[p] != 0; --p) {
        if (matches(table.FieldIndex[p])) {
          found = table.FieldIndex[p];
          break;
        }
      }
    }
  }
  if (found == 0) return Finish(EngineStatus::ErrNotFound);
  const FieldDescriptor& f = table.Descriptors[found - 1];
  where.Type = f.Type;
  where.Length = f.Length;
  where.Decimals = f.Decimals;
  where.Offset = table.Offsets[found - 1];
  where.Number = found;
  return Finish(EngineStatus::Ok);
}

}  // namespace vortan::dbf
