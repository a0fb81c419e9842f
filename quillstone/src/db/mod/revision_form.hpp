// Canonical text of a revision a client sends: UUID readers accept the hyphenated form in
// any letter case, the 32-digit simple form, the braced form and the "urn:uuid:" form; the
// store keeps the lower-case hyphenated form and compares texts exactly. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillstone::db {

// The lower-case hyphenated form of a UUID in any of those spellings (surrounding blanks
// ignored); any other text comes back unchanged, so it can only mismatch.
std::string canonical_revision_text(std::string_view text);

}  // namespace quillstone::db
