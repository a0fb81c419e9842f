// Revisions: a random version-4 UUID in hyphenated lower-case text (36 characters),
// renewed by every change of a document. Thread-safe (one generator per thread).
#pragma once

#include <string>
#include <string_view>

namespace quillstone::db {

std::string new_revision();
// Whether the text has the shape of a revision that new_revision makes.
bool looks_like_revision(std::string_view text);

}  // namespace quillstone::db
