// The fixed error texts of sorted string tables. Plain functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/io_error.hpp"

namespace lumidex::sstable {

inline constexpr const char* kCorruption = "SSTable corruption";

// Invalid data "SSTable corruption": the engine's word for every damaged table.
inline common::IoError corruption() {
  return common::IoError::custom(common::IoErrorKind::InvalidData, kCorruption);
}

inline tl::unexpected<common::IoError> corrupt() { return tl::unexpected(corruption()); }

// A key as a list of byte values: [97, 98].
std::string byte_list(common::Bytes key);

}  // namespace lumidex::sstable
