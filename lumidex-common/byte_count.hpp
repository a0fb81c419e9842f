// `ByteCount`: a number of bytes with a human-readable display ("999 B", "1.50 KB"), used in
// memory-limit messages. Plain value.
#pragma once

#include <cstdint>
#include <string>

namespace lumidex::common {

struct ByteCount {
  std::uint64_t bytes = 0;
  std::string to_string() const;
};

}  // namespace lumidex::common
