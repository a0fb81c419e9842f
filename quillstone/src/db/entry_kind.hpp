// EntryKind and EntryId: the kind of an entry of the tree (stored as the integer column
// `kind`: 0 directory, 1 document) and its 64-bit row id (the root is 1, its own parent).
// Plain values; any thread.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillstone::db {

using EntryId = std::int64_t;
inline constexpr EntryId kRootId = 1;

enum class EntryKind : std::int64_t { Dir = 0, File = 1 };

// "Dir" or "File".
std::string_view to_string(EntryKind kind);
// "None", "Some(Dir)" or "Some(File)".
std::string debug_string(std::optional<EntryKind> kind);
// 0 gives Dir, 1 gives File; any other value gives the message
// "unknown entry kind discriminant N".
tl::expected<EntryKind, std::string> entry_kind_from_int(std::int64_t value);
// The type name that type-mismatch decoding errors quote.
inline constexpr std::string_view kEntryKindTypeName = "quillstone::db::entry_kind::EntryKind";

}  // namespace quillstone::db
