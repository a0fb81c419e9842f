/*
 * Orders byte keys and tests a key against a lower or an upper stream bound.
 */
#include "lumidex-fst/stream_bound.hpp"

#include <algorithm>
#include <cstring>

namespace lumidex::fst {

int compare_bytes(Bytes a, Bytes b) {
  std::size_t n = std::min(a.size(), b.size());
  // memcmp runs only on a nonzero length, so empty keys never pass it their data pointers.
  // Example: "ab" against "abc" compares two equal bytes, then the shorter key sorts first, giving
  // -1.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool key_below_lower_bound(const StreamBound& lower, Bytes key) {
  // An included bound lets the key itself through, an excluded one rejects equality too, and no
  // bound rejects nothing.
  switch (lower.kind) {
    case StreamBound::Kind::Included:
      return compare_bytes(key, lower.key) < 0;
    case StreamBound::Kind::Excluded:
      return compare_bytes(key, lower.key) <= 0;
    case StreamBound::Kind::Unbounded:
      break;
  }
  return false;
}

bool key_beyond_upper_bound(const StreamBound& upper, Bytes key) {
  switch (upper.kind) {
    case StreamBound::Kind::Included:
      return compare_bytes(key, upper.key) > 0;
    case StreamBound::Kind::Excluded:
      return compare_bytes(key, upper.key) >= 0;
    case StreamBound::Kind::Unbounded:
      break;
  }
  return false;
}

}  // namespace lumidex::fst
