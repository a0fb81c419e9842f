// Log events of the engine, through the program's logging facility. Targets follow the
// engine's module paths ("lumidex::directory::mmap_directory"). Thread-safe.
#pragma once

#include <string_view>

namespace lumidex::core {

enum class LogLevel { Debug, Info, Warn, Error };

void engine_log(LogLevel level, std::string_view target, std::string_view message);
// Whether an event would be written (to skip building expensive messages).
bool engine_log_enabled(LogLevel level, std::string_view target);

}  // namespace lumidex::core
