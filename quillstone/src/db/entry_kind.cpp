/*
 * Converts EntryKind to and from its stored integer (0 for Dir, 1 for File) and to the text forms
 * used in messages; any other integer gives an error naming the value.
 */
#include "quillstone/src/db/entry_kind.hpp"

namespace quillstone::db {

std::string_view to_string(EntryKind kind) { return kind == EntryKind::Dir ? "Dir" : "File"; }

std::string debug_string(std::optional<EntryKind> kind) {
  if (!kind) return "None";
  return "Some(" + std::string(to_string(*kind)) + ")";
}

tl::expected<EntryKind, std::string> entry_kind_from_int(std::int64_t value) {
  if (value == 0) return EntryKind::Dir;
  if (value == 1) return EntryKind::File;
  return tl::unexpected("unknown entry kind discriminant " + std::to_string(value));
}

}  // namespace quillstone::db
