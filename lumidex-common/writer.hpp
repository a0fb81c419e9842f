// Byte sinks of the engine: the `Writer` interface, `FinishableWriter` (sinks that must be
// completed explicitly), `BufferedFileWriter` (an 8192-byte buffer in front of one) and
// `VecWriter` (a growable byte vector). A writer is owned by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/io_error.hpp"

namespace lumidex::common {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes a prefix of `data`; returns how many bytes were accepted.
  virtual IoResult<std::size_t> write(Bytes data) = 0;
  // Writes from the first non-empty buffer only (an empty write when all are empty).
  virtual IoResult<std::size_t> write_vectored(std::span<const Bytes> buffers);
  virtual bool is_write_vectored() const { return false; }
  virtual IoResult<void> flush() = 0;
  // Repeats `write` until every byte is accepted; a write that accepts nothing fails with
  // WriteZero "failed to write whole buffer"; Interrupted errors are retried.
  virtual IoResult<void> write_all(Bytes data);
  // `write_all` over a list of buffers, built on `write_vectored`.
  IoResult<void> write_all_vectored(std::span<const Bytes> buffers);
  // Formatted text goes through here (the text is already formatted by the caller).
  IoResult<void> write_str(std::string_view text) { return write_all(as_bytes(text)); }
};

class FinishableWriter : public Writer {
 public:
  // Completes the file. Called at most once; the writer accepts nothing afterwards.
  virtual IoResult<void> finish() = 0;
};

// Appends everything to a byte vector; never fails.
class VecWriter final : public FinishableWriter {
 public:
  VecWriter() = default;
  explicit VecWriter(ByteVec* target) : target_(target) {}
  IoResult<std::size_t> write(Bytes data) override;
  IoResult<void> write_all(Bytes data) override;
  IoResult<void> flush() override { return {}; }
  IoResult<void> finish() override { return {}; }
  const ByteVec& data() const { return target_ ? *target_ : own_; }
  ByteVec take() { return std::move(target_ ? *target_ : own_); }

 private:
  ByteVec own_;
  ByteVec* target_ = nullptr;
};

// A write buffer in front of a boxed `FinishableWriter`. A file is complete only after
// `finish`; a writer destroyed without it writes out its buffer (errors ignored) but never
// finishes the inner writer.
class BufferedFileWriter final : public Writer {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;

  explicit BufferedFileWriter(std::unique_ptr<FinishableWriter> inner,
                              std::size_t capacity = kDefaultCapacity);
  BufferedFileWriter(BufferedFileWriter&&) noexcept = default;
  BufferedFileWriter& operator=(BufferedFileWriter&&) noexcept;
  ~BufferedFileWriter() override;

  IoResult<std::size_t> write(Bytes data) override;
  IoResult<void> write_all(Bytes data) override;
  // Writes out the buffer and flushes the inner writer.
  IoResult<void> flush() override;
  // Writes out the buffer, flushes the inner writer, then finishes it.
  IoResult<void> finish();
  // Writes out the buffer and hands over the inner writer; this writer is left empty.
  IoResult<std::unique_ptr<FinishableWriter>> into_inner();

 private:
  IoResult<void> flush_buffer();

  std::unique_ptr<FinishableWriter> inner_;
  ByteVec buffer_;
  std::size_t capacity_;
};

}  // namespace lumidex::common
