#!/usr/bin/env python3
"""Generate platform/text/unicode_tables.cpp: the character property and lower-case tables.

Usage:  python3 platform/text/tools/gen_unicode_tables.py [--output FILE] [--without-other-alphabetic]

Sources and choices
-------------------
* General categories and lower-case mappings come from Python's `unicodedata` module; the
  Unicode version written into the tables is `unicodedata.unidata_version`.
* Lower-casing is the full, context-free mapping: `chr(c).lower()` per character. Python
  applies the unconditional SpecialCasing entries (U+0130 -> "i" U+0307) and, for a single
  character, no context rules (U+03A3 always gives U+03C3), which is what we want.
* Numeric: general categories Nd, Nl and No.
* Alphabetic is the derived property Lu + Ll + Lt + Lm + Lo + Nl + Other_Alphabetic.
  `unicodedata` does not expose Other_Alphabetic, so the script asks the machine's Perl
  (Unicode::UCD, part of every Perl installation) for the derived Alphabetic property and
  takes Other_Alphabetic as the part of it outside those categories. Perl is only used when
  its Unicode version equals the one of `unicodedata`, so both sources describe the same
  character repertoire; otherwise the script stops. With --without-other-alphabetic it
  instead approximates Alphabetic by the categories alone (marks such as Indic vowel signs
  and the circled letters then do not count), and says so in the generated file.
* White_Space is a small, stable list (unchanged since Unicode 6.3) that `unicodedata`
  does not expose either; it is spelled out below and checked against Perl when Perl is used.

Table layout
------------
* Property tables are sorted, disjoint, non-adjacent inclusive ranges {first, last};
  lookups binary-search them. Code points below U+0100 are also flagged in a 256-entry
  table so that ASCII and Latin-1 never reach the search.
* Lower-case runs {first, count, stride, delta}: the `count` code points first,
  first + stride, ... map to themselves plus delta. Runs are sorted by `first` and never
  interleave (checked below), so the last run starting at or before a code point is the
  only one that can hold it. Multi-character mappings sit in a separate short list.
"""

import argparse
import os
import shutil
import subprocess
import sys
import unicodedata

MAX_CP = 0x10FFFF

# The White_Space property (PropList.txt).
WHITE_SPACE = [
    (0x0009, 0x000D), (0x0020, 0x0020), (0x0085, 0x0085), (0x00A0, 0x00A0),
    (0x1680, 0x1680), (0x2000, 0x200A), (0x2028, 0x2029), (0x202F, 0x202F),
    (0x205F, 0x205F), (0x3000, 0x3000),
]

LETTER_CATEGORIES = {"Lu", "Ll", "Lt", "Lm", "Lo", "Nl"}
NUMERIC_CATEGORIES = {"Nd", "Nl", "No"}


def scalars():
    for c in range(MAX_CP + 1):
        if 0xD800 <= c <= 0xDFFF:
            continue
        yield c


def to_ranges(points):
    ranges = []
    for c in sorted(points):
        if ranges and ranges[-1][1] + 1 == c:
            ranges[-1][1] = c
        else:
            ranges.append([c, c])
    return [tuple(r) for r in ranges]


def expand(ranges):
    out = set()
    for first, last in ranges:
        out.update(range(first, last + 1))
    return out


def perl_property(name):
    """Code points of a binary property according to Perl, or None when Perl is unusable."""
    perl = shutil.which("perl")
    if perl is None:
        return None, None
    script = (
        'use Unicode::UCD qw(prop_invlist); '
        'print Unicode::UCD::UnicodeVersion(), "\\n"; '
        'print join(",", prop_invlist($ARGV[0])), "\\n";'
    )
    try:
        out = subprocess.run([perl, "-e", script, name], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return None, None
    version = out[0].strip()
    inv = [int(x) for x in out[1].split(",") if x]
    points = set()
    for i in range(0, len(inv), 2):
        end = inv[i + 1] if i + 1 < len(inv) else MAX_CP + 1
        points.update(range(inv[i], end))
    points = {c for c in points if not 0xD800 <= c <= 0xDFFF}
    return version, points


def lowercase_runs(single):
    """Compress (code point, lower) pairs into runs; see the module comment."""
    runs = []
    i = 0
    while i < len(single):
        first, lower = single[i]
        delta = lower - first
        best_stride, best_count = 1, 1
        for stride in (1, 2):
            n = 1
            while (i + n < len(single) and single[i + n][0] == first + n * stride
                   and single[i + n][1] - single[i + n][0] == delta):
                n += 1
            if n > best_count:
                best_stride, best_count = stride, n
        runs.append((first, best_count, best_stride, delta))
        i += best_count
    return runs


def check_runs(runs, single):
    """Simulate the C++ lookup over every scalar value."""
    expected = dict(single)
    starts = [r[0] for r in runs]
    for i in range(1, len(runs)):
        prev = runs[i - 1]
        assert prev[0] + (prev[1] - 1) * prev[2] < runs[i][0], "lower-case runs interleave"
    import bisect
    for c in scalars():
        k = bisect.bisect_right(starts, c) - 1
        got = c
        if k >= 0:
            first, count, stride, delta = runs[k]
            off = c - first
            if off % stride == 0 and off // stride < count:
                got = c + delta
        assert got == expected.get(c, c), f"lower-case run lookup wrong at U+{c:04X}"


def rows_of_four(items):
    """Table entries four to a line, each line indented and ending in a comma."""
    return ["    " + ", ".join(items[i:i + 4]) + "," for i in range(0, len(items), 4)]


def fmt_ranges(name, ranges, comment):
    lines = [f"// {comment}: {len(ranges)} ranges.",
             f"constexpr CodepointRange k{name}[] = {{"]
    lines += rows_of_four([f"{{0x{first:X}, 0x{last:X}}}" for first, last in ranges])
    lines.append("};")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--output", default=os.path.join(here, "..", "unicode_tables.cpp"))
    parser.add_argument("--without-other-alphabetic", action="store_true",
                        help="approximate Alphabetic by Lu Ll Lt Lm Lo Nl when Perl is absent")
    args = parser.parse_args()

    version = unicodedata.unidata_version
    category = {c: unicodedata.category(chr(c)) for c in scalars()}

    letters = {c for c, cat in category.items() if cat in LETTER_CATEGORIES}
    numeric = {c for c, cat in category.items() if cat in NUMERIC_CATEGORIES}
    white_space = expand(WHITE_SPACE)

    alphabetic_note = ""
    if args.without_other_alphabetic:
        alphabetic = set(letters)
        alphabetic_note = ("Alphabetic approximated by the categories Lu Ll Lt Lm Lo Nl "
                           "(Other_Alphabetic left out)")
    else:
        perl_version, perl_alpha = perl_property("Alphabetic")
        if perl_alpha is None or perl_version != version:
            sys.exit(f"Perl's Unicode data ({perl_version}) does not match unicodedata "
                     f"({version}); rerun with --without-other-alphabetic to approximate")
        missing = letters - perl_alpha
        assert not missing, f"{len(missing)} letters missing from Perl's Alphabetic"
        other_alphabetic = perl_alpha - letters
        alphabetic = letters | other_alphabetic
        alphabetic_note = (f"Alphabetic = Lu Ll Lt Lm Lo Nl plus Other_Alphabetic "
                           f"({len(other_alphabetic)} code points)")
        _, perl_ws = perl_property("White_Space")
        assert perl_ws == white_space, "White_Space list differs from Perl's"

    alphanumeric = alphabetic | numeric

    single = []
    multi = []
    for c in scalars():
        lower = chr(c).lower()
        if lower == chr(c):
            continue
        if len(lower) == 1:
            single.append((c, ord(lower)))
        else:
            assert len(lower) <= 3
            multi.append((c, [ord(x) for x in lower]))
    runs = lowercase_runs(single)
    check_runs(runs, single)

    latin1 = []
    for c in range(256):
        flags = 0
        if c in alphabetic:
            flags |= 1
        if c in numeric:
            flags |= 2
        if c in white_space:
            flags |= 4
        latin1.append(flags)

    out = []
    out.append("// Generated by platform/text/tools/gen_unicode_tables.py; do not edit.")
    out.append(f"// Unicode {version}. {alphabetic_note}.")
    out.append("// Numeric = Nd Nl No. Lower case: full mapping of each character, no context.")
    out.append("")
    out.append('#include "platform/text/unicode_tables.hpp"')
    out.append("")
    out.append("namespace platform::text::tables {")
    out.append("namespace {")
    out.append("")
    out.append(fmt_ranges("Alphabetic", to_ranges(alphabetic), "Alphabetic"))
    out.append("")
    out.append(fmt_ranges("Numeric", to_ranges(numeric), "General categories Nd, Nl, No"))
    out.append("")
    out.append(fmt_ranges("Alphanumeric", to_ranges(alphanumeric), "Alphabetic or numeric"))
    out.append("")
    out.append(fmt_ranges("WhiteSpace", to_ranges(white_space), "White_Space"))
    out.append("")
    out.append(f"// Lower-case runs {{first, count, stride, delta}}: {len(runs)} runs covering "
               f"{len(single)} code points.")
    out.append("constexpr LowercaseRun kLowercaseRuns[] = {")
    out += rows_of_four([f"{{0x{first:X}, {count}, {stride}, {delta}}}"
                         for first, count, stride, delta in runs])
    out.append("};")
    out.append("")
    out.append("// Characters whose lower-case form has more than one character.")
    out.append("constexpr MultiLowercase kMultiLowercase[] = {")
    for c, chars in multi:
        padded = chars + [0] * (3 - len(chars))
        out.append(f"    {{0x{c:X}, {len(chars)}, {{"
                   + ", ".join(f"0x{x:X}" for x in padded) + "}},")
    out.append("};")
    out.append("")
    out.append("// Flags of U+0000 to U+00FF: 1 alphabetic, 2 numeric, 4 White_Space.")
    out.append("constexpr std::uint8_t kLatin1Flags[256] = {")
    for i in range(0, 256, 16):
        out.append("    " + ", ".join(str(f) for f in latin1[i:i + 16]) + ",")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append(f'const char* const kUnicodeVersion = "{version}";')
    out.append("const std::span<const CodepointRange> kAlphabeticRanges{kAlphabetic};")
    out.append("const std::span<const CodepointRange> kNumericRanges{kNumeric};")
    out.append("const std::span<const CodepointRange> kAlphanumericRanges{kAlphanumeric};")
    out.append("const std::span<const CodepointRange> kWhiteSpaceRanges{kWhiteSpace};")
    out.append("const std::span<const LowercaseRun> kLowercase{kLowercaseRuns};")
    out.append("const std::span<const MultiLowercase> kLowercaseMulti{kMultiLowercase};")
    out.append("const std::span<const std::uint8_t, 256> kLatin1{kLatin1Flags};")
    out.append("")
    out.append("}  // namespace platform::text::tables")
    out.append("")

    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))
    print(f"wrote {os.path.normpath(args.output)}: Unicode {version}, "
          f"{len(to_ranges(alphabetic))} alphabetic ranges, {len(runs)} lower-case runs")


if __name__ == "__main__":
    main()
