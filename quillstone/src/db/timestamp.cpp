/*
 * Converts between Timestamp and a signed nanosecond count and reads the system clock, returning
 * out-of-range values as errors.
 */
#include "quillstone/src/db/timestamp.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>

namespace quillstone::db {

namespace {
constexpr std::int64_t kNanosPerSec = 1'000'000'000;
}

tl::expected<Timestamp, std::string> Timestamp::from_nanos(std::int64_t n) {
  if (n < 0) return tl::unexpected("timestamp before the Unix epoch: " + std::to_string(n));
  // Plain division splits the count: 1'500'000'000 gives secs 1 and nanos 500'000'000.
  return Timestamp{static_cast<std::uint64_t>(n / kNanosPerSec),
                   static_cast<std::uint32_t>(n % kNanosPerSec)};
}

tl::expected<std::int64_t, StoreError> Timestamp::to_nanos() const {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The seconds bound is tested before the product so that secs * 1e9 cannot wrap in uint64;
  // 9'223'372'036 s with 854'775'808 ns then fails, since kMax - nanos is
  // 9'223'372'035'999'999'999.
  if (nanos >= kNanosPerSec || secs > kMax / kNanosPerSec ||
      secs * kNanosPerSec > kMax - nanos) {
    return tl::unexpected(StoreError::invalid_input("timestamp out of range"));
  }
  return static_cast<std::int64_t>(secs * kNanosPerSec + nanos);
}

std::string Timestamp::debug_string() const { return fmt::format("{}.{:09}s", secs, nanos); }

tl::expected<std::int64_t, StoreError> current_time_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return tl::unexpected(StoreError::invalid_input("system clock is before the Unix epoch"));
  return static_cast<std::int64_t>(ns);
}

tl::expected<Timestamp, StoreError> current_time() {
  auto ns = current_time_nanos();
  if (!ns) return tl::unexpected(ns.error());
  // The dereference holds because a successful current_time_nanos returns a non-negative count,
  // which from_nanos accepts.
  return *Timestamp::from_nanos(*ns);
}

}  // namespace quillstone::db
