/*
 * Stores block addresses in groups of up to 128. For each group the writer keeps the first block
 * exactly in a 36-byte header and fits one line through block starts and one through first
 * ordinals. It then bit-packs every other block's distance from those lines, lifted by a bias so
 * no packed value is negative. The reader finds a block's group by division and rebuilds its
 * values as line plus residual minus bias; it maps an ordinal to a block by binary-searching group
 * headers, then ordinals inside the group. A block's end is read back as the next block's start,
 * and only a group's last end is stored.
 */
#include "lumidex-sstable/block_address_table.hpp"

#include <algorithm>
#include <cstring>

#include "lumidex-bitpacker/bitpacker.hpp"
#include "lumidex-sstable/sstable_error.hpp"

namespace lumidex::sstable {
namespace {

// A sample for the fits: j is the block's position in its group, never 0 here, and value is its
// distance from the group's first block.
struct Point {
  std::uint64_t j;
  std::uint64_t value;
};

// The line through the points of the smallest and the largest quotient value / j.
std::uint32_t fit_slope(const std::vector<Point>& points) {
  // Empty only for the ordinals of a one-block group, which then get slope 0. Ties go to the later
  // point.
  if (points.empty()) return 0;
  Point low = points[0], high = points[0];
  std::uint32_t low_q = static_cast<std::uint32_t>(low.value / low.j);
  std::uint32_t high_q = low_q;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto q = static_cast<std::uint32_t>(points[i].value / points[i].j);
    if (q <= low_q) {
      low = points[i];
      low_q = q;
    }
    if (q >= high_q) {
      high = points[i];
      high_q = q;
    }
  }
  // Example: points (1,100), (2,210), (3,290) have quotients 100, 105 and 96, so low becomes
  // (3,290), high becomes (2,210), and the slope is (500 + 2) / 5 = 100.
  const std::uint64_t js = low.j + high.j;
  return static_cast<std::uint32_t>((low.value + high.value + js / 2) / js);
}

// The largest absolute gap between a value and slope * j; for the example above the gaps 0, 10 and
// 10 give 10.
std::uint64_t max_deviation(const std::vector<Point>& points, std::uint32_t slope) {
  std::uint64_t d = 0;
  for (const auto& p : points) {
    const std::uint64_t line = std::uint64_t{slope} * p.j;
    d = std::max(d, p.value >= line ? p.value - line : line - p.value);
  }
  return d;
}

// One bit more than the deviation needs, so that adding the bias 2^(width-1) lifts residuals below
// the line above zero.
std::uint8_t width_for(std::uint64_t deviation) {
  // Deviations of 2^56 or more need offsets no real table has; cap the width to stay defined
  // (readers refuse widths over 56).
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(64, bitpacker::compute_num_bits(deviation) + 1));
}

// Added to each residual before packing and subtracted again on read.
std::uint64_t bias(std::uint8_t width) { return std::uint64_t{1} << (width - 1); }

}  // namespace

// A full group is packed at once, so pending_ never holds more than 128 addresses.
void BlockAddressTableWriter::add(const BlockAddress& address) {
  pending_.push_back(address);
  if (pending_.size() == kBlockGroupSize) write_group();
}

void BlockAddressTableWriter::finish() {
  if (!pending_.empty()) write_group();
}

// Needs a non-empty pending_; add and finish only call it then.
void BlockAddressTableWriter::write_group() {
  const std::size_t k = pending_.size();
  const std::uint64_t ref_start = pending_[0].start;
  const std::uint64_t ref_ord = pending_[0].first_ordinal;

  // Starts are fitted for j = 1..k-1, with the group's last end as point k, so the start width
  // also covers the stored final end.
  std::vector<Point> starts;
  for (std::size_t j = 1; j < k; ++j) starts.push_back({j, pending_[j].start - ref_start});
  starts.push_back({k, pending_[k - 1].end - ref_start});
  const std::uint32_t start_slope = fit_slope(starts);
  const std::uint8_t ws = width_for(max_deviation(starts, start_slope));

  // Ordinals only for j = 1..k-1; block 0's ordinal is in the header.
  std::vector<Point> ords;
  for (std::size_t j = 1; j < k; ++j) ords.push_back({j, pending_[j].first_ordinal - ref_ord});
  const std::uint32_t ord_slope = fit_slope(ords);
  const std::uint8_t wr = width_for(max_deviation(ords, ord_slope));

  // Header layout, 36 bytes: data offset, reference start, reference ordinal, start slope, ordinal
  // slope, ordinal width, start width, then block count minus one as a little-endian u16.
  common::append_u64_le(headers_, data_.size());
  common::append_u64_le(headers_, ref_start);
  common::append_u64_le(headers_, ref_ord);
  common::append_u32_le(headers_, start_slope);
  common::append_u32_le(headers_, ord_slope);
  headers_.push_back(wr);
  headers_.push_back(ws);
  const auto count = static_cast<std::uint16_t>(k - 1);
  headers_.push_back(static_cast<std::uint8_t>(count));
  headers_.push_back(static_cast<std::uint8_t>(count >> 8));

  // Residuals are taken modulo 2^64; each lies within bias +- deviation, so it fits.
  const std::uint64_t ws_mask = ws >= 64 ? ~0ULL : (1ULL << ws) - 1;
  const std::uint64_t wr_mask = wr >= 64 ? ~0ULL : (1ULL << wr) - 1;
  // A fresh packer per group, flushed at the end, so each group's bits begin at the byte offset
  // recorded in its header. For each block j the start residual (ws bits) comes before the ordinal
  // residual (wr bits).
  bitpacker::BitPacker packer;
  for (std::size_t j = 1; j < k; ++j) {
    const std::uint64_t rs = pending_[j].start - ref_start - std::uint64_t{start_slope} * j + bias(ws);
    const std::uint64_t ro = pending_[j].first_ordinal - ref_ord - std::uint64_t{ord_slope} * j + bias(wr);
    packer.write(rs & ws_mask, ws, data_);
    packer.write(ro & wr_mask, wr, data_);
  }
  // After the pairs comes the last block's end, at line position j = k.
  const std::uint64_t re = pending_[k - 1].end - ref_start - std::uint64_t{start_slope} * k + bias(ws);
  packer.write(re & ws_mask, ws, data_);
  packer.flush(data_);
  pending_.clear();
}

common::IoResult<BlockAddressTable> BlockAddressTable::open(common::OwnedBytes headers,
                                                            common::OwnedBytes data) {
  // A table with no group, or with a partial header, is refused.
  if (headers.size() == 0 || headers.size() % kGroupHeaderLen != 0) return corrupt();
  BlockAddressTable t;
  t.headers_ = std::move(headers);
  t.data_ = std::move(data);
  t.num_groups_ = t.headers_.size() / kGroupHeaderLen;
  for (std::size_t g = 0; g < t.num_groups_; ++g) {
    const Header h = t.header(g);
    // Widths are capped at 56 so that residual() can read any field, shifted by up to 7 bits, with
    // a single 8-byte load.
    if (h.start_bits > 56 || h.ordinal_bits > 56 || h.start_bits == 0 || h.ordinal_bits == 0) return corrupt();
    if (h.data_offset > t.data_.size()) return corrupt();
    // Every group but the last holds 128 blocks.
    if (g + 1 < t.num_groups_ && h.num_blocks_minus_one != kBlockGroupSize - 1) return corrupt();
    if (h.num_blocks_minus_one > kBlockGroupSize - 1) return corrupt();
    t.num_blocks_ += std::uint64_t{h.num_blocks_minus_one} + 1;
  }
  return t;
}

// Decodes the fields at byte offsets 0, 8, 16, 24, 28, 32, 33 and 34, as write_group lays them
// out.
BlockAddressTable::Header BlockAddressTable::header(std::size_t g) const {
  const std::uint8_t* p = headers_.data() + g * kGroupHeaderLen;
  Header h;
  h.data_offset = common::load_u64_le(p);
  h.ref_start = common::load_u64_le(p + 8);
  h.ref_ordinal = common::load_u64_le(p + 16);
  h.start_slope = common::load_u32_le(p + 24);
  h.ordinal_slope = common::load_u32_le(p + 28);
  h.ordinal_bits = p[32];
  h.start_bits = p[33];
  h.num_blocks_minus_one = static_cast<std::uint16_t>(p[34] | (p[35] << 8));
  return h;
}

// Reads width bits starting at bit within the group's data. It copies only the bytes that remain
// and pads the rest of the word with zeros.
std::uint64_t BlockAddressTable::residual(const Header& h, std::uint64_t bit, std::uint8_t width) const {
  const std::uint8_t* base = data_.data() + h.data_offset;
  const std::size_t avail = data_.size() - h.data_offset;
  const std::size_t byte = bit / 8;
  std::uint8_t word[8] = {};
  if (byte < avail) std::memcpy(word, base + byte, std::min<std::size_t>(8, avail - byte));
  std::uint64_t v = common::load_u64_le(word) >> (bit % 8);
  return width >= 64 ? v : v & ((1ULL << width) - 1);
}

std::optional<BlockAddress> BlockAddressTable::get(std::uint64_t b) const {
  // Example: block 300 is j = 44 of group 2.
  const std::uint64_t g = b / kBlockGroupSize;
  const auto j = static_cast<std::uint32_t>(b % kBlockGroupSize);
  if (headers_.size() < kGroupHeaderLen * (g + 1)) return std::nullopt;
  const Header h = header(g);
  const std::uint64_t k = std::uint64_t{h.num_blocks_minus_one} + 1;
  const std::uint64_t ws = h.start_bits, wr = h.ordinal_bits;
  const std::uint64_t data_len = data_.size() - h.data_offset;
  // The biases the writer added, 2^(width-1) for each width.
  const std::uint64_t bs = 1ULL << (ws - 1), br = 1ULL << (wr - 1);
  BlockAddress a;
  if (j == 0) {
    // Block 0 needs only the first packed field, which is its end: block 1's start, or the group's
    // end when k is 1.
    if (data_len < (ws + 7) / 8) return std::nullopt;
    a.start = h.ref_start;
    a.first_ordinal = h.ref_ordinal;
  } else {
    if (j > k - 1) return std::nullopt;
    // Block j's start and ordinal sit at bit (j-1)(ws+wr). Its end is the start field at bit
    // j(ws+wr), so ceil((j(ws+wr)+ws)/8) bytes must exist.
    if (data_len < (j * (ws + wr) + ws + 7) / 8) return std::nullopt;
    const std::uint64_t bit = (j - 1) * (ws + wr);
    a.start = h.ref_start + std::uint64_t{h.start_slope} * j + residual(h, bit, h.start_bits) - bs;
    a.first_ordinal = h.ref_ordinal + std::uint64_t{h.ordinal_slope} * j + residual(h, bit + ws, h.ordinal_bits) - br;
  }
  // The end uses line position j+1: for j < k-1 it is block j+1's start, and for j = k-1 it is the
  // stored group end.
  a.end = h.ref_start + std::uint64_t{h.start_slope} * (j + 1) + residual(h, j * (ws + wr), h.start_bits) - bs;
  return a;
}

std::uint64_t BlockAddressTable::first_ordinal_in_group(const Header& h, std::uint32_t j) const {
  // The same ordinal decoding as get(), without its length checks.
  if (j == 0) return h.ref_ordinal;
  const std::uint64_t ws = h.start_bits, wr = h.ordinal_bits;
  const std::uint64_t bit = (j - 1) * (ws + wr) + ws;
  return h.ref_ordinal + std::uint64_t{h.ordinal_slope} * j + residual(h, bit, h.ordinal_bits) -
         (1ULL << (wr - 1));
}

std::uint64_t BlockAddressTable::locate_with_ord(std::uint64_t ordinal) const {
  if (num_groups_ == 0) return 0;
  // The last group whose first ordinal is smaller; an equal one answers its first block.
  std::size_t lo = 0, hi = num_groups_;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::uint64_t first = header(mid).ref_ordinal;
    // An exact hit on a group's reference ordinal answers that group's block 0.
    if (first == ordinal) return mid * kBlockGroupSize;
    if (first < ordinal) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // When no group starts below the ordinal, the search falls back to group 0.
  const std::size_t g = lo == 0 ? 0 : lo - 1;
  const Header h = header(g);
  const std::uint32_t k = h.num_blocks_minus_one + 1u;
  // Within the group: the last of blocks 1..k-1 whose first ordinal is at most the ordinal.
  std::uint32_t a = 1, b = k;
  while (a < b) {
    const std::uint32_t mid = (a + b) / 2;
    if (first_ordinal_in_group(h, mid) <= ordinal) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  // a is the first block whose first ordinal exceeds the ordinal, or k if none does, so a-1 is the
  // answer. For example, first ordinals 0, 10, 20 and ordinal 15 give a = 2, which is block 1.
  return g * kBlockGroupSize + (a - 1);
}

}  // namespace lumidex::sstable
