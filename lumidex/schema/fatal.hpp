// Stopping the engine on a broken invariant that only a faulty caller can cause.
// Safe from any thread; never returns.
#pragma once

#include <string_view>

namespace lumidex::schema {

// Writes the message to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

}  // namespace lumidex::schema
