// Copy of entries by path, in the manner of a shell copy: a destination that is an existing
// directory receives the copy under the source's name, any other destination is the copy's
// own path. Documents are copied by content through a forced put; with `recursive` a
// directory tree is copied depth first. Paths are compared in canonical form, so no
// spelling of a path can copy a directory into its own subtree.
//
// Thread-safety: a coroutine over the shared Db; takes no lock.
#pragma once

#include "quillstone/src/db/mod/db.hpp"

#include <string>

namespace quillstone::db::ops {

StoreTask<void> cp(Db& db, std::string src, std::string dst, bool recursive);

}  // namespace quillstone::db::ops
