/*
 * Names threads for the OS and for logs, and starts engine threads that name themselves before
 * running their body and log any exception that escapes it.
 */
#include "lumidex/core/thread.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "lumidex/core/engine_log.hpp"

namespace lumidex::core {
namespace {

// Per-thread storage of the full name; a thread that was never named reads the empty string.
thread_local std::string t_thread_name;

}  // namespace

// substr clamps to the name's length, so shorter names are kept whole.
std::string os_thread_name(std::string_view name) { return std::string(name.substr(0, 15)); }

void set_current_thread_name(std::string_view name) {
  t_thread_name = std::string(name);
  const std::string os_name = os_thread_name(name);
  pthread_setname_np(pthread_self(), os_name.c_str());
}

const std::string& current_thread_name() { return t_thread_name; }

common::EngineResult<std::thread> spawn_thread(std::string name, std::function<void()> body) {
  try {
    // The name and body are moved into the thread and live as long as it runs; std::thread throws
    // system_error when the thread cannot be started, which is caught below.
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      set_current_thread_name(name);
      try {
        body();
      } catch (const std::exception& e) {
        engine_log(LogLevel::Error, "lumidex::core::thread",
                   "Thread " + name + " ended with an unexpected failure: " + e.what());
      } catch (...) {
        engine_log(LogLevel::Error, "lumidex::core::thread", "Thread " + name + " ended with an unexpected failure");
      }
    });
  } catch (const std::system_error& e) {
    return common::fail(common::EngineError::system_error(e.what()));
  }
}

}  // namespace lumidex::core
