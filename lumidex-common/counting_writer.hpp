// A writer that counts the bytes its inner writer accepts, so that formats can record the
// offset at which the next byte lands. Owned by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "lumidex-common/writer.hpp"

namespace lumidex::common {

class CountingWriter final : public Writer {
 public:
  // Borrows `inner`, which must outlive this writer.
  explicit CountingWriter(Writer& inner) : inner_(&inner) {}
  // Nesting: borrows another counting writer (both count every accepted byte).
  explicit CountingWriter(CountingWriter& inner) : inner_(&inner) {}
  // Owns `inner`.
  explicit CountingWriter(std::unique_ptr<Writer> inner) : owned_(std::move(inner)), inner_(owned_.get()) {}
  CountingWriter(CountingWriter&&) noexcept = default;
  CountingWriter& operator=(CountingWriter&&) noexcept = default;

  IoResult<std::size_t> write(Bytes data) override {
    auto n = inner_->write(data);
    if (n) written_bytes_ += *n;
    return n;
  }
  IoResult<std::size_t> write_vectored(std::span<const Bytes> buffers) override {
    // Only the first non-empty buffer goes through; the inner writer reports what it took.
    for (const auto& b : buffers) {
      if (!b.empty()) return write(b);
    }
    return write(Bytes{});
  }
  bool is_write_vectored() const override { return false; }
  IoResult<void> flush() override { return inner_->flush(); }
  IoResult<void> write_all(Bytes data) override {
    auto r = inner_->write_all(data);
    if (r) written_bytes_ += data.size();
    return r;
  }

  // Finishes the inner writer when it is a BufferedFileWriter or a FinishableWriter (a
  // plain Writer is flushed).
  IoResult<void> finish() {
    if (auto* b = dynamic_cast<BufferedFileWriter*>(inner_)) return b->finish();
    if (auto* f = dynamic_cast<FinishableWriter*>(inner_)) return f->finish();
    return inner_->flush();
  }

  std::uint64_t written_bytes() const { return written_bytes_; }
  Writer& inner() { return *inner_; }
  // The owned inner writer (null when borrowed).
  std::unique_ptr<Writer> take_owned() { return std::move(owned_); }

 private:
  std::unique_ptr<Writer> owned_;
  Writer* inner_;
  std::uint64_t written_bytes_ = 0;
};

}  // namespace lumidex::common
