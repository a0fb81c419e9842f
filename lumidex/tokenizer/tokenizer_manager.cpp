/*
 * Keeps analyzers by name in a registry shared by every copy of the manager. Registration takes
 * the exclusive lock and replaces any earlier entry, while lookup takes the shared lock and
 * returns a copy of the stored pipeline.
 */
#include "lumidex/tokenizer/tokenizer_manager.hpp"

#include <mutex>

#include "lumidex/tokenizer/analyzers.hpp"
#include "lumidex/tokenizer/tokenizers.hpp"

namespace lumidex::tokenizer {

// Each default-constructed manager starts its own empty registry, and copies of it share that
// registry.
TokenizerManager::TokenizerManager() : registry_(std::make_shared<Registry>()) {}

TokenizerManager TokenizerManager::with_defaults() {
  TokenizerManager manager;
  manager.register_analyzer("raw", AnalyzerPipeline(std::make_unique<RawTokenizer>()));
  manager.register_analyzer("default", AnalyzerPipeline(std::make_unique<DefaultAnalyzer>()));
  manager.register_analyzer("en_stem", AnalyzerPipeline(std::make_unique<EnStemAnalyzer>()));
  manager.register_analyzer("whitespace",
                            AnalyzerPipeline(std::make_unique<WhitespaceTokenizer>()));
  return manager;
}

void TokenizerManager::register_analyzer(std::string_view name, AnalyzerPipeline analyzer) {
  std::unique_lock guard(registry_->lock);
  // The lock is held only for the map update. The pipeline was built by the caller beforehand.
  registry_->analyzers.insert_or_assign(std::string(name), std::move(analyzer));
}

std::optional<AnalyzerPipeline> TokenizerManager::get(std::string_view name) const {
  std::shared_lock guard(registry_->lock);
  // Lookup is by exact string, so "Default" does not find "default".
  auto it = registry_->analyzers.find(std::string(name));
  if (it == registry_->analyzers.end()) return std::nullopt;
  return it->second;  // a deep copy through clone_box
}

}  // namespace lumidex::tokenizer
