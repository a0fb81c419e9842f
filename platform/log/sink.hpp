// Where formatted log lines go.
//
// A sink receives complete lines without the final line feed. `StdoutSink` writes each
// line with its line feed to standard output in one write; `CaptureSink` keeps the lines
// in memory for tests. Both are thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/level.hpp"

namespace platform::log {

class Sink {
 public:
  virtual ~Sink() = default;
  // Called concurrently from any thread; `line` has no trailing line feed.
  virtual void write(Level level, std::string_view line) = 0;
};

class StdoutSink final : public Sink {
 public:
  void write(Level level, std::string_view line) override;
};

class CaptureSink final : public Sink {
 public:
  void write(Level level, std::string_view line) override;
  std::vector<std::string> lines() const;
  // The captured lines joined, each followed by "\n".
  std::string text() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace platform::log
