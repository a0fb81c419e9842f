// The registry of analyzers by name. A shared handle: copies share one registry guarded by
// a reader-writer lock, so any number of threads may look analyzers up at once while a
// registration excludes all others. Lookups hand out private copies of the analyzer.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lumidex/tokenizer/token_stream.hpp"

namespace lumidex::tokenizer {

class TokenizerManager {
 public:
  // An empty registry.
  TokenizerManager();
  // A registry with "raw", "default", "en_stem" and "whitespace".
  static TokenizerManager with_defaults();

  // Stores the analyzer under the name, replacing any earlier one.
  void register_analyzer(std::string_view name, AnalyzerPipeline analyzer);
  // A fresh copy of the analyzer registered under the name (exact, case-sensitive).
  std::optional<AnalyzerPipeline> get(std::string_view name) const;

 private:
  struct Registry {
    mutable std::shared_mutex lock;
    std::unordered_map<std::string, AnalyzerPipeline> analyzers;
  };
  std::shared_ptr<Registry> registry_;
};

}  // namespace lumidex::tokenizer
