// Throughput of the built-in analyzers over a generated English text, in bytes per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "lumidex/tokenizer/tokenizer_manager.hpp"

namespace {

// About 4 MB of English-like prose: common words, capitals, punctuation, numbers, line
// breaks and a sprinkle of accented words, from a fixed seed.
const std::string& english_text() {
  // Builds about 4 MiB of text once. Each word is picked uniformly; after a word, one draw in
  // twenty adds ". ", one adds ", ", one adds "!\n", and the rest add a space.
  static const std::string text = [] {
    static const char* kWords[] = {
        "the",     "of",       "and",       "to",        "in",      "a",        "is",
        "that",    "for",      "it",        "as",        "was",     "with",     "be",
        "by",      "on",       "not",       "he",        "this",    "are",      "or",
        "his",     "from",     "at",        "which",     "but",     "have",     "an",
        "had",     "they",     "you",       "were",      "their",   "one",      "all",
        "we",      "can",      "her",       "has",       "there",   "been",     "if",
        "more",    "when",     "will",      "would",     "who",     "so",       "no",
        "document", "search",  "index",     "running",   "quickly", "machine",  "spirits",
        "directory", "content", "description", "analysis", "tokenizer", "stemming",
        "don't",   "it's",     "they're",   "café",      "naïve",   "Zürich",   "2024",
        "42",      "v1.2.3",   "e-mail",    "snake_case", "HTTP",   "Server",   "Quillstone"};
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> punct(0, 19);
    std::string out;
    // The loop stops as soon as the size reaches 4 MiB, so the text ends a few bytes past it.
    out.reserve(4 << 20);
    bool sentence_start = true;
    while (out.size() < (4u << 20)) {
      std::string word = kWords[pick(rng)];
      // Subtracting 32 turns an ASCII lowercase first letter into its capital; words starting with
      // a digit, a capital or another byte are left unchanged.
      if (sentence_start && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
      out += word;
      sentence_start = false;
      switch (punct(rng)) {
        case 0: out += ". "; sentence_start = true; break;
        case 1: out += ", "; break;
        case 2: out += "!\n"; sentence_start = true; break;
        default: out += ' '; break;
      }
    }
    return out;
  }();
  return text;
}

void run_analyzer(benchmark::State& state, const char* name) {
  const std::string& text = english_text();
  // The analyzer is fetched by name from the default manager and dereferenced, so the name must be
  // registered there.
  auto analyzer = *lumidex::tokenizer::TokenizerManager::with_defaults().get(name);
  std::size_t tokens = 0;
  for (auto _ : state) {
    auto stream = analyzer.token_stream(text);
    // Touching each token's text keeps tokenization from being optimized away; tokens accumulates
    // over all iterations and kIsRate divides it by the elapsed time.
    while (stream->advance()) {
      benchmark::DoNotOptimize(stream->token().text.data());
      ++tokens;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

// Each wrapper benchmarks one analyzer registered under that name.
void BM_DefaultAnalyzer(benchmark::State& state) { run_analyzer(state, "default"); }
void BM_EnStemAnalyzer(benchmark::State& state) { run_analyzer(state, "en_stem"); }
void BM_WhitespaceTokenizer(benchmark::State& state) { run_analyzer(state, "whitespace"); }

BENCHMARK(BM_DefaultAnalyzer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnStemAnalyzer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhitespaceTokenizer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
