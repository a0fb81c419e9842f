// `FileSlice`: a byte range [start, end) of a shared `FileHandle` that has not been read yet.
// Readers of index formats narrow it and read only what they need. Every narrowing checks
// that the new range stays inside the old one and refuses it otherwise (an InvalidData
// I/O error with the assertion text), so ranges derived from a damaged file never read
// outside it. Immutable; safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "lumidex-common/file_handle.hpp"
#include "lumidex-common/owned_bytes.hpp"

namespace lumidex::common {

class FileSlice final : public FileHandle {
 public:
  // The empty slice over empty bytes.
  FileSlice();
  // A slice over the whole handle.
  explicit FileSlice(std::shared_ptr<const FileHandle> handle);
  static FileSlice empty() { return {}; }
  static FileSlice from_bytes(OwnedBytes bytes);
  // A slice of an explicit absolute range (no checks); for handles built by hand.
  static FileSlice with_range(std::shared_ptr<const FileHandle> handle, std::uint64_t start, std::uint64_t end);

  std::uint64_t len() const override { return end_ > start_ ? end_ - start_ : 0; }
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return end_; }
  const std::shared_ptr<const FileHandle>& handle() const { return data_; }

  // [start + a, start + b)
  IoResult<FileSlice> slice(std::uint64_t a, std::uint64_t b) const;
  // [start + a, end)
  IoResult<FileSlice> slice_from(std::uint64_t a) const;
  // [start, start + b)
  IoResult<FileSlice> slice_to(std::uint64_t b) const;
  // The last n bytes.
  IoResult<FileSlice> tail(std::uint64_t n) const;
  // The first n bytes and the rest.
  IoResult<std::pair<FileSlice, FileSlice>> split(std::uint64_t n) const;
  // Split at len - n: the right part holds the last n bytes.
  IoResult<std::pair<FileSlice, FileSlice>> split_from_end(std::uint64_t n) const;

  // Reads [start, end) through the handle.
  IoResult<OwnedBytes> read_bytes() const;
  // Reads [start + a, start + b); b beyond the length is refused.
  IoResult<OwnedBytes> read_range(std::uint64_t a, std::uint64_t b) const;

  std::string debug() const override;
  IoResult<OwnedBytes> read_bytes(std::uint64_t from, std::uint64_t to) const override {
    return read_range(from, to);
  }
  std::future<IoResult<OwnedBytes>> read_bytes_async(std::uint64_t from, std::uint64_t to) const override;

 private:
  FileSlice(std::shared_ptr<const FileHandle> handle, std::uint64_t start, std::uint64_t end)
      : data_(std::move(handle)), start_(start), end_(end) {}
  // Checks an absolute range against this slice's range.
  IoResult<FileSlice> narrowed(std::uint64_t s, std::uint64_t e, bool overflow) const;

  std::shared_ptr<const FileHandle> data_;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace lumidex::common
