/*
 * Converts between RFC 3339 text and DateTime, a count of nanoseconds since 1970-01-01 UTC.
 * Parsing walks the text with a cursor, checks each calendar field and folds the offset into UTC
 * seconds. It then checks the year and the 64-bit range and scales to nanoseconds. Formatting
 * splits nanoseconds into days, time of day and fraction, and always prints UTC with Z.
 */
#include "lumidex/schema/date_time.hpp"

#include <cstdio>

namespace lumidex::schema {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Moves January and February to the end of the previous year, so a leap day falls last in its
  // counted year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  // Floors negative day counts so that days before the epoch fall in the correct era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  // Reads exactly n digits or fails without moving; out is written only on success.
  bool digits(std::size_t n, unsigned& out) {
    if (pos_ + n > s_.size()) return false;
    unsigned v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += n;
    out = v;
    return true;
  }
  // Accepts a or, when b is non-zero, b, which lets the lower-case T and Z through.
  bool literal(char a, char b = 0) {
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c != a && (b == 0 || c != b)) return false;
    ++pos_;
    return true;
  }
  bool peek_is(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool peek_digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  // Unchecked; called only after peek_is or peek_digit has seen a character.
  char next() { return s_[pos_++]; }
  bool at_end() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<DateTime> parse_rfc3339(std::string_view text) {
  Cursor c(text);
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!c.digits(4, year) || !c.literal('-') || !c.digits(2, month) || !c.literal('-') ||
      !c.digits(2, day) || !c.literal('T', 't') || !c.digits(2, hour) || !c.literal(':') ||
      !c.digits(2, minute) || !c.literal(':') || !c.digits(2, second)) {
    return std::nullopt;
  }
  // Day bounds depend on the year, so 2023-02-29 fails while 2024-02-29 passes; second 60 passes
  // as a leap second.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::int64_t nanos = 0;
  if (c.peek_is('.')) {
    c.next();
    if (!c.peek_digit()) return std::nullopt;
    int n = 0;
    while (c.peek_digit()) {
      const char d = c.next();
      // Digits past the ninth are consumed but dropped, truncating to nanoseconds.
      if (n < 9) {
        nanos = nanos * 10 + (d - '0');
        ++n;
      }
    }
    // Scales the digits read to nanoseconds: .5 reads as 5, then becomes 500000000.
    for (; n < 9; ++n) nanos *= 10;
  }
  std::int64_t offset_seconds = 0;
  if (c.literal('Z', 'z')) {
  } else if (c.peek_is('+') || c.peek_is('-')) {
    const bool negative = c.next() == '-';
    unsigned oh, om;
    if (!c.digits(2, oh) || !c.literal(':') || !c.digits(2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_seconds = (static_cast<std::int64_t>(oh) * 3600 + om * 60) * (negative ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (!c.at_end()) return std::nullopt;
  if (second == 60) {
    // A leap second stands for the last instant of its minute.
    second = 59;
    nanos = kNanosPerSecond - 1;
  }
  const std::int64_t local_seconds = days_from_civil(year, month, day) * 86400 +
                                     static_cast<std::int64_t>(hour) * 3600 + minute * 60 +
                                     second;
  // Local time minus the offset is UTC: 01:00:00+01:00 gives local 3600, offset 3600 and UTC 0.
  const std::int64_t utc_seconds = local_seconds - offset_seconds;
  // Floors the day count so that utc_seconds -1 lands on day -1, not day 0.
  const Civil utc = civil_from_days(utc_seconds >= 0 ? utc_seconds / 86400
                                                     : -((-utc_seconds + 86399) / 86400));
  // A negative offset can push 9999-12-31 into year 10000, which is refused here.
  if (utc.year < -9999 || utc.year > 9999) return std::nullopt;
  // Signed 64-bit nanoseconds reach from 1677-09-21 to 2262-04-11.
  constexpr std::int64_t kMaxSeconds = INT64_MAX / kNanosPerSecond;
  // Rejects seconds whose nanosecond product cannot fit. The checked multiply and add below still
  // catch the edge case where adding the fraction overflows.
  if (utc_seconds > kMaxSeconds || utc_seconds < -kMaxSeconds - 1) return std::nullopt;
  std::int64_t result;
  if (__builtin_mul_overflow(utc_seconds, kNanosPerSecond, &result) ||
      __builtin_add_overflow(result, nanos, &result)) {
    return std::nullopt;
  }
  return DateTime{result};
}

std::string format_rfc3339(DateTime dt) {
  std::int64_t secs = dt.nanos / kNanosPerSecond;
  std::int64_t sub = dt.nanos % kNanosPerSecond;
  // Division truncates toward zero, so a negative remainder moves down one second: -1 ns gives
  // secs -1 and sub 999999999.
  if (sub < 0) {
    sub += kNanosPerSecond;
    secs -= 1;
  }
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  // The same floor correction for days, so -1 s prints as 1969-12-31T23:59:59.
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  const Civil civil = civil_from_days(days);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                        static_cast<long long>(civil.year), civil.month, civil.day,
                        static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                        static_cast<long long>(rem % 60));
  std::string out(buf, static_cast<std::size_t>(n));
  if (sub != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(sub));
    std::string digits(frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  out += 'Z';
  return out;
}

}  // namespace lumidex::schema
