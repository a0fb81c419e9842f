/*
 * Implements the range arithmetic of FileSlice. Each narrowing method adds start_ to its relative
 * offsets, catching 64-bit overflow, and hands the absolute pair to narrowed. narrowed refuses any
 * range that leaves [start_, end_). Reads also add start_ and delegate to the shared handle, so
 * bytes are only read when asked for. A null handle is replaced by one shared empty OwnedBytes,
 * which keeps data_ non-null so debug and the reads can dereference it without checks.
 */
#include "lumidex-common/file_slice.hpp"

#include <fmt/format.h>

namespace lumidex::common {
namespace {

// Built once on first use and shared by every empty slice; function-local static initialisation is
// thread-safe since C++11.
const std::shared_ptr<const FileHandle>& empty_handle() {
  static const std::shared_ptr<const FileHandle> h = std::make_shared<const OwnedBytes>();
  return h;
}

}  // namespace

FileSlice::FileSlice() : data_(empty_handle()) {}

FileSlice::FileSlice(std::shared_ptr<const FileHandle> handle) : data_(std::move(handle)) {
  // Substituting the shared empty handle keeps data_ non-null; the slice then covers [0, 0).
  if (!data_) data_ = empty_handle();
  end_ = data_->len();
}

FileSlice FileSlice::from_bytes(OwnedBytes bytes) {
  return FileSlice(std::make_shared<const OwnedBytes>(std::move(bytes)));
}

FileSlice FileSlice::with_range(std::shared_ptr<const FileHandle> handle, std::uint64_t start, std::uint64_t end) {
  // Only a null handle is replaced; start and end are taken as given, so an end below the start
  // gives len 0 rather than an error.
  if (!handle) handle = empty_handle();
  return FileSlice(std::move(handle), start, end);
}

IoResult<FileSlice> FileSlice::narrowed(std::uint64_t s, std::uint64_t e, bool overflow) const {
  // The order of the checks decides the text: with start_ 10 and end_ 20, the absolute range
  // 25..30 fails the first check, 15..12 the second and 15..25 the third.
  if (s > end_) return io_fail(IoErrorKind::InvalidData, "assertion failed: start <= orig_range.end");
  if (overflow || e < s) return io_fail(IoErrorKind::InvalidData, "assertion failed: end >= start");
  if (e > end_) return io_fail(IoErrorKind::InvalidData, "assertion failed: end <= orig_range.end");
  return FileSlice(data_, s, e);
}

IoResult<FileSlice> FileSlice::slice(std::uint64_t a, std::uint64_t b) const {
  std::uint64_t s = 0;
  std::uint64_t e = 0;
  // A start that overflows is reported as lying past the end, since no range can contain it.
  if (__builtin_add_overflow(start_, a, &s)) {
    return io_fail(IoErrorKind::InvalidData, "assertion failed: start <= orig_range.end");
  }
  // An overflowing end is passed on rather than reported here, so narrowed checks the start first
  // and then reports the end as below the start.
  const bool overflow = __builtin_add_overflow(start_, b, &e);
  return narrowed(s, e, overflow);
}

IoResult<FileSlice> FileSlice::slice_from(std::uint64_t a) const {
  std::uint64_t s = 0;
  if (__builtin_add_overflow(start_, a, &s)) {
    return io_fail(IoErrorKind::InvalidData, "assertion failed: start <= orig_range.end");
  }
  return narrowed(s, end_, false);
}

IoResult<FileSlice> FileSlice::slice_to(std::uint64_t b) const {
  std::uint64_t e = 0;
  const bool overflow = __builtin_add_overflow(start_, b, &e);
  return narrowed(start_, e, overflow);
}

IoResult<FileSlice> FileSlice::tail(std::uint64_t n) const {
  // Checked before subtracting so that end_ - n cannot wrap; with len 8 and n 3 the result is
  // [end_ - 3, end_).
  if (n > len()) return io_fail(IoErrorKind::InvalidData, "assertion failed: start <= orig_range.end");
  return narrowed(end_ - n, end_, false);
}

IoResult<std::pair<FileSlice, FileSlice>> FileSlice::split(std::uint64_t n) const {
  // The left part is [start, start + n) and the right part [start + n, end); an n beyond len
  // already fails here with the end text.
  auto left = slice_to(n);
  if (!left) return tl::unexpected(left.error());
  auto right = slice_from(n);
  if (!right) return tl::unexpected(right.error());
  return std::make_pair(std::move(*left), std::move(*right));
}

IoResult<std::pair<FileSlice, FileSlice>> FileSlice::split_from_end(std::uint64_t n) const {
  // Guarding n first keeps len() - n from wrapping; len 10 and n 4 split at 6.
  if (n > len()) return io_fail(IoErrorKind::InvalidData, "assertion failed: end <= orig_range.end");
  return split(len() - n);
}

// The upper bound is clamped to start_, so a hand-built slice whose end is below its start asks
// the handle for an empty range instead of a reversed one.
IoResult<OwnedBytes> FileSlice::read_bytes() const { return data_->read_bytes(start_, end_ > start_ ? end_ : start_); }

IoResult<OwnedBytes> FileSlice::read_range(std::uint64_t a, std::uint64_t b) const {
  if (b > len()) {
    return io_fail(IoErrorKind::InvalidData,
                   fmt::format("end of requested range exceeds the fileslice length ({} > {})", b, len()));
  }
  // Offsets are relative to the slice; adding start_ addresses the underlying handle.
  return data_->read_bytes(start_ + a, start_ + b);
}

std::future<IoResult<OwnedBytes>> FileSlice::read_bytes_async(std::uint64_t from, std::uint64_t to) const {
  std::uint64_t e = 0;
  // A failed check still returns a future, already holding the error, so callers wait on it the
  // same way as on a real read.
  if (__builtin_add_overflow(start_, to, &e) || e > end_) {
    std::promise<IoResult<OwnedBytes>> p;
    p.set_value(io_fail(IoErrorKind::InvalidData, "`to` exceeds the fileslice length"));
    return p.get_future();
  }
  return data_->read_bytes_async(start_ + from, e);
}

std::string FileSlice::debug() const {
  return fmt::format("FileSlice({}, {}..{})", data_->debug(), start_, end_);
}

}  // namespace lumidex::common
