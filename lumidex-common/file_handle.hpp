// The read contract of an index file: its length and the bytes of any range. Implemented by
// `OwnedBytes` (mapped or in-memory files) and `FileSlice` (a range of another handle).
// Implementations are immutable and safe to share between threads.
#pragma once

#include <cstdint>
#include <future>
#include <string>

#include "lumidex-common/io_error.hpp"

namespace lumidex::common {

class OwnedBytes;

class FileHandle {
 public:
  virtual ~FileHandle() = default;
  virtual std::uint64_t len() const = 0;
  bool is_empty() const { return len() == 0; }
  virtual std::string debug() const = 0;
  // The bytes of the half-open range [from, to).
  virtual IoResult<OwnedBytes> read_bytes(std::uint64_t from, std::uint64_t to) const = 0;
  // The same read as a deferred result.
  virtual std::future<IoResult<OwnedBytes>> read_bytes_async(std::uint64_t from, std::uint64_t to) const;
};

}  // namespace lumidex::common
