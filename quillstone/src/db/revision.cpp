#include "quillstone/src/db/revision.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace quillstone::db {

std::string new_revision() {
  // random_generator draws from the operating system's random source and sets the
  // version (4) and the RFC 4122 variant; to_string writes lower-case hex with hyphens.
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

bool looks_like_revision(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

}  // namespace quillstone::db
