// The timestamp reader behind `modified_at` of touch_document: integers are nanoseconds,
// floats seconds, [seconds, nanoseconds] pairs carry, digit strings nanoseconds, other
// strings a calendar date and time.
#include <cctype>
#include <cmath>
#include <limits>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "quillstone-server/src/web/rpc_params.hpp"

namespace quillstone_server::web {

using quillstone::db::Timestamp;

namespace {

constexpr std::uint64_t kNanosPerSec = 1'000'000'000ULL;
constexpr std::int64_t kMaxNanos = std::numeric_limits<std::int64_t>::max();
// The largest whole-second count whose nanosecond total still fits in int64: 9223372036.
constexpr std::uint64_t kMaxSecs = static_cast<std::uint64_t>(kMaxNanos) / kNanosPerSec;

tl::unexpected<std::string> fail(std::string message) { return tl::unexpected(std::move(message)); }

// Whole seconds hidden in nanos carry first, e.g. 5 s + 2500000000 ns becomes 7 s + 500000000 ns.
// At exactly kMaxSecs the leftover may not exceed 854775807 ns, which keeps the total within
// int64. Callers must keep secs plus the carry from wrapping.
tl::expected<Timestamp, std::string> from_parts(std::uint64_t secs, std::uint64_t nanos) {
  secs += nanos / kNanosPerSec;
  nanos %= kNanosPerSec;
  if (secs > kMaxSecs || (secs == kMaxSecs && secs * kNanosPerSec + nanos > static_cast<std::uint64_t>(kMaxNanos))) {
    return fail("timestamp out of range");
  }
  return Timestamp{secs, static_cast<std::uint32_t>(nanos)};
}

tl::expected<Timestamp, std::string> from_nanos(std::uint64_t n) {
  // Splits a nanosecond count, e.g. 1500000001 gives 1 s and 1 ns.
  if (n > static_cast<std::uint64_t>(kMaxNanos)) return fail("timestamp out of range");
  return Timestamp{n / kNanosPerSec, static_cast<std::uint32_t>(n % kNanosPerSec)};
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls last, and an era is a 400-year cycle of
  // 146097 days. For example, 1970-01-01 becomes year 1969, era 4, year-of-era 369, day-of-year
  // 306 and day-of-era 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table, so it must be 1..12; assemble checks that before calling.
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// A small cursor over the date text.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i >= s.size(); }
  // Returns NUL past the end, so eat and the digit and letter tests stop without reading out of
  // bounds.
  char peek() const { return done() ? '\0' : s[i]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  void skip_spaces() {
    while (!done() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // Exactly `min`..`max` digits.
  std::optional<std::uint64_t> digits(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    std::uint64_t v = 0;
    while (n < max && !done() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      ++i;
      ++n;
    }
    // Digits are read greedily up to max, and the cursor is not rewound on failure; e.g. digits(2,
    // 2) on "7:" consumes "7" and returns none.
    if (n < min) return std::nullopt;
    return v;
  }
  // A run of letters, empty when the next character is not a letter.
  std::string_view word() {
    const std::size_t start = i;
    while (!done() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(start, i - start);
  }
};

bool iequals(std::string_view a, std::string_view b) {
  // ASCII case-insensitive comparison for zone and month names.
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  }
  return true;
}

// Hours, minutes, optional seconds and fraction; the fraction in nanoseconds.
struct ClockTime {
  unsigned hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
};

std::optional<ClockTime> read_clock(Scanner& sc) {
  ClockTime t;
  auto h = sc.digits(1, 2);
  // Hours take one or two digits and minutes exactly two. Seconds are optional, so "9:05" is
  // valid.
  if (!h || !sc.eat(':')) return std::nullopt;
  auto m = sc.digits(2, 2);
  if (!m) return std::nullopt;
  t.hour = static_cast<unsigned>(*h);
  t.minute = static_cast<unsigned>(*m);
  if (sc.eat(':')) {
    auto sec = sc.digits(2, 2);
    if (!sec) return std::nullopt;
    t.second = static_cast<unsigned>(*sec);
    if (sc.peek() == '.' || sc.peek() == ',') {
      ++sc.i;
      std::uint64_t frac = 0;
      std::size_t n = 0;
      while (!sc.done() && std::isdigit(static_cast<unsigned char>(sc.peek()))) {
        // Only the first nine fraction digits count, and shorter fractions are padded: ".5" gives
        // 500000000 ns and ".1234567891" gives 123456789 ns.
        if (n < 9) frac = frac * 10 + static_cast<std::uint64_t>(sc.peek() - '0');
        ++n;
        ++sc.i;
      }
      // A separator with no digits after it is malformed.
      if (n == 0) return std::nullopt;
      for (std::size_t k = n; k < 9; ++k) frac *= 10;
      t.nanos = static_cast<std::uint32_t>(frac);
    }
  }
  // A leap second is accepted as the last second of its minute.
  if (t.hour > 23 || t.minute > 59 || t.second > 60) return std::nullopt;
  // The fraction is kept, so 23:59:60.5 reads as 23:59:59.5.
  if (t.second == 60) t.second = 59;
  return t;
}

// A zone: Z, UT, UTC, GMT, the US zones of RFC 2822, or +HH:MM / +HHMM / +HH; seconds east.
// No zone at all is UTC.
std::optional<std::int64_t> read_zone(Scanner& sc) {
  sc.skip_spaces();
  // Nothing after the clock means UTC.
  if (sc.done()) return 0;
  const char c = sc.peek();
  if (c == 'Z' || c == 'z') {
    ++sc.i;
    return 0;
  }
  if (c == '+' || c == '-') {
    ++sc.i;
    auto hh = sc.digits(2, 2);
    if (!hh) return std::nullopt;
    std::uint64_t mm = 0;
    const bool colon = sc.eat(':');
    // Minutes follow a colon or come straight after the hours, so +01:00, +0100 and +01 all give
    // 3600.
    if (colon || std::isdigit(static_cast<unsigned char>(sc.peek()))) {
      auto m = sc.digits(2, 2);
      if (!m) return std::nullopt;
      mm = *m;
    }
    if (*hh > 23 || mm > 59) return std::nullopt;
    const auto offset = static_cast<std::int64_t>(*hh * 3600 + mm * 60);
    // Seconds east of UTC; assemble subtracts it to reach UTC.
    return c == '+' ? offset : -offset;
  }
  const auto w = sc.word();
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr Named kZones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"EST", -5}, {"EDT", -4},
                                     {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8},
                                     {"PDT", -7}};
  for (const auto& z : kZones) {
    // Named zones are whole hours, e.g. EST gives -18000; an unknown or empty word fails.
    if (iequals(w, z.name)) return static_cast<std::int64_t>(z.hours) * 3600;
  }
  return std::nullopt;
}

std::optional<unsigned> month_number(std::string_view w) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (unsigned k = 0; k < 12; ++k) {
    // A longer word matches on its first three letters, so "March" gives 3.
    if (iequals(w, kMonths[k]) || (w.size() > 3 && iequals(w.substr(0, 3), kMonths[k]))) return k + 1;
  }
  return std::nullopt;
}

tl::expected<Timestamp, std::string> assemble(std::int64_t year, unsigned month, unsigned day, const ClockTime& t,
                                              std::int64_t zone_offset) {
  // The month is checked before days_in_month indexes its table, and the day against that month's
  // real length, so 2023-02-29 fails while 2024-02-29 passes.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return fail("input is out of range");
  const std::int64_t days = days_from_civil(year, month, day);
  // Worked example: 2024-01-02T03:04:05.5+01:00 gives 19724 days, so 1704153600 + 11045 - 3600 =
  // 1704161045 s, plus 500000000 ns.
  const std::int64_t secs = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - zone_offset;
  // An offset can push a time on the epoch day below zero, e.g. 1970-01-01T00:30+01:00.
  if (secs < 0) return fail("date and time before the Unix epoch");
  return from_parts(static_cast<std::uint64_t>(secs), t.nanos);
}

// 2024-01-02T03:04:05.5+01:00, 2024-01-02 03:04:05 UTC, 2024-01-02.
std::optional<tl::expected<Timestamp, std::string>> parse_iso(std::string_view text) {
  // An empty optional means the text is not in this shape. A filled one means the shape was
  // recognised, and its error is final.
  Scanner sc{text};
  auto y = sc.digits(4, 4);
  if (!y || !sc.eat('-')) return std::nullopt;
  auto mo = sc.digits(1, 2);
  if (!mo || !sc.eat('-')) return std::nullopt;
  auto d = sc.digits(1, 2);
  if (!d) return std::nullopt;
  ClockTime t;
  // A date alone is midnight. Otherwise a T or spaces separate it from a clock, which is then
  // required.
  if (!sc.done()) {
    if (sc.peek() == 'T' || sc.peek() == 't') {
      ++sc.i;
    } else {
      sc.skip_spaces();
    }
    auto clock = read_clock(sc);
    if (!clock) return std::nullopt;
    t = *clock;
  }
  auto zone = read_zone(sc);
  sc.skip_spaces();
  // Trailing spaces are allowed, but nothing else may follow the zone.
  if (!zone || !sc.done()) return std::nullopt;
  return assemble(static_cast<std::int64_t>(*y), static_cast<unsigned>(*mo), static_cast<unsigned>(*d), t, *zone);
}

// Tue, 1 Jul 2003 10:52:37 +0200 (the weekday is optional and not checked).
std::optional<tl::expected<Timestamp, std::string>> parse_rfc2822(std::string_view text) {
  Scanner sc{text};
  sc.skip_spaces();
  // A leading word is taken as a weekday and must be followed by a comma; its value is never
  // checked.
  if (std::isalpha(static_cast<unsigned char>(sc.peek()))) {
    sc.word();
    if (!sc.eat(',')) return std::nullopt;
    sc.skip_spaces();
  }
  auto d = sc.digits(1, 2);
  if (!d) return std::nullopt;
  sc.skip_spaces();
  auto month = month_number(sc.word());
  if (!month) return std::nullopt;
  sc.skip_spaces();
  auto y = sc.digits(2, 4);
  if (!y) return std::nullopt;
  std::int64_t year = static_cast<std::int64_t>(*y);
  // Years below 50 become 20xx, and other years below 1000 get 1900 added: 03 gives 2003, 99 gives
  // 1999 and 103 gives 2003. A one-digit year fails at the digit read.
  if (year < 50) {
    year += 2000;
  } else if (year < 1000) {
    year += 1900;
  }
  sc.skip_spaces();
  auto clock = read_clock(sc);
  if (!clock) return std::nullopt;
  auto zone = read_zone(sc);
  sc.skip_spaces();
  if (!zone || !sc.done()) return std::nullopt;
  return assemble(year, *month, static_cast<unsigned>(*d), *clock, *zone);
}

}  // namespace

tl::expected<Timestamp, std::string> parse_date_time_text(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // ISO is tried first. Once it recognises the shape, its result, success or error, is final, and
  // RFC 2822 is not tried.
  if (auto iso = parse_iso(text)) return *iso;
  if (auto mail = parse_rfc2822(text)) return *mail;
  return fail("unrecognised date and time " + quillstone::quote_debug(text));
}

tl::expected<Timestamp, std::string> read_timestamp_value(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64: {
      // Integers are nanoseconds since the epoch, and negatives are refused.
      if (value.get_int64() < 0) return fail("negative nanoseconds");
      return from_nanos(static_cast<std::uint64_t>(value.get_int64()));
    }
    case boost::json::kind::uint64: return from_nanos(value.get_uint64());
    case boost::json::kind::double_: {
      const double secs = value.get_double();
      if (!std::isfinite(secs) || secs < 0) return fail("seconds must be finite and non-negative");
      const double whole = std::floor(secs);
      // Bounding the whole part before the cast keeps the double-to-integer conversion defined;
      // from_parts catches what rounding then carries over.
      if (whole >= static_cast<double>(kMaxSecs) + 1.0) return fail("timestamp out of range");
      // The fraction is rounded to the nearest nanosecond, e.g. 1.5 gives 1 s and 500000000 ns; a
      // round-up to 1000000000 ns carries into the seconds.
      auto nanos = static_cast<std::uint64_t>(std::llround((secs - whole) * 1e9));
      return from_parts(static_cast<std::uint64_t>(whole), nanos);
    }
    case boost::json::kind::array: {
      const auto& a = value.get_array();
      if (a.size() != 2) return fail("expected [seconds, nanoseconds]");
      std::uint64_t parts[2];
      for (std::size_t k = 0; k < 2; ++k) {
        if (a[k].is_uint64()) {
          parts[k] = a[k].get_uint64();
        } else if (a[k].is_int64() && a[k].get_int64() >= 0) {
          parts[k] = static_cast<std::uint64_t>(a[k].get_int64());
        } else {
          return fail("expected [seconds, nanoseconds] as non-negative integers");
        }
      }
      // Checking the carry here keeps seconds plus carried nanoseconds from wrapping inside
      // from_parts; e.g. [1, 2500000000] becomes 3 s and 500000000 ns.
      const std::uint64_t carry = parts[1] / kNanosPerSec;
      if (parts[0] > kMaxSecs || carry > kMaxSecs - parts[0]) return fail("timestamp out of range");
      return from_parts(parts[0], parts[1]);
    }
    case boost::json::kind::string: {
      std::string_view text(value.get_string());
      std::string_view digits = text;
      // A bare digit string, optionally with a leading +, is nanoseconds like an integer. Anything
      // else, including digits with surrounding spaces, goes to the date parser.
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      bool all_digits = !digits.empty();
      for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
      if (all_digits) {
        std::uint64_t n = 0;
        for (char c : digits) {
          // The bound leaves room for the next digit, so the accumulation never wraps in uint64.
          if (n > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return fail("timestamp out of range");
          n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return from_nanos(n);
      }
      return parse_date_time_text(text);
    }
    // Booleans, null and objects are refused.
    default: return fail("expected nanoseconds, seconds, [seconds, nanoseconds] or a date and time");
  }
}

}  // namespace quillstone_server::web
