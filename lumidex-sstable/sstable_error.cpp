/*
 * Builds the bracketed, comma-separated decimal byte list that error texts use for keys; an empty
 * key gives "[]".
 */
#include "lumidex-sstable/sstable_error.hpp"

namespace lumidex::sstable {

std::string byte_list(common::Bytes key) {
  std::string out = "[";
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(key[i]);
  }
  return out + "]";
}

}  // namespace lumidex::sstable
