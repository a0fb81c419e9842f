// Debug renderings shared by engine error texts: quoted, escaped strings and paths.
// Pure functions; safe from any thread.
#pragma once

#include "platform/text/debug_text.hpp"

namespace lumidex::common {

using platform::text::debug_optional;
using platform::text::debug_quoted;

}  // namespace lumidex::common
