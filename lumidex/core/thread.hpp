// Named engine threads. The operating system keeps at most 15 bytes of a thread's name, so
// longer names are cut for it; `current_thread_name` keeps the full name for logs. Every
// thread started with `spawn_thread` catches whatever escapes its function at the thread's
// edge and logs it, so no failure of an engine thread ends the process.
// All functions are thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "lumidex-common/engine_error.hpp"

namespace lumidex::core {

// Names the calling thread (cut to 15 bytes for the OS) and remembers the full name.
void set_current_thread_name(std::string_view name);
// The full name given with set_current_thread_name ("" when none was given).
const std::string& current_thread_name();
// The name as the OS keeps it: the first 15 bytes.
std::string os_thread_name(std::string_view name);

// Starts a thread named `name` running `body`. A failure to start it is SystemError with
// the system's text. An exception escaping `body` is caught and logged at error level
// under the target lumidex::core::thread.
common::EngineResult<std::thread> spawn_thread(std::string name, std::function<void()> body);

}  // namespace lumidex::core
