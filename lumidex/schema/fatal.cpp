/*
 * Reports a fatal message on standard error, then aborts.
 */
#include "lumidex/schema/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace lumidex::schema {

void fatal(std::string_view message) {
  std::fprintf(stderr, "lumidex: %.*s\n", static_cast<int>(message.size()), message.data());
  // Flushed first so the message is written before the abort.
  std::fflush(stderr);
  std::abort();
}

}  // namespace lumidex::schema
