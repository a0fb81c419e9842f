/*
 * Supplies the default Writer loops built on write, an appending VecWriter, and
 * BufferedFileWriter. BufferedFileWriter gathers small writes in a buffer of fixed capacity before
 * passing them to an owned FinishableWriter. finish and into_inner give up that inner writer;
 * afterwards each write, write_all or flush of the buffered writer fails with "writer already
 * finished".
 */
#include "lumidex-common/writer.hpp"

namespace lumidex::common {
namespace {

IoError finished_writer_error() {
  return IoError::custom(IoErrorKind::InvalidInput, "writer already finished");
}

}  // namespace

// Only the first non-empty buffer is written, so the result can be shorter than the total. When
// all buffers are empty, write still gets one empty call.
IoResult<std::size_t> Writer::write_vectored(std::span<const Bytes> buffers) {
  for (const auto& b : buffers) {
    if (!b.empty()) return write(b);
  }
  return write(Bytes{});
}

// Interrupted is retried. A write that accepts 0 bytes ends with WriteZero instead of looping
// forever.
IoResult<void> Writer::write_all(Bytes data) {
  while (!data.empty()) {
    auto n = write(data);
    if (!n) {
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      return tl::unexpected(n.error());
    }
    if (*n == 0) return io_fail(IoErrorKind::WriteZero, "failed to write whole buffer");
    data = data.subspan(*n);
  }
  return {};
}

IoResult<void> Writer::write_all_vectored(std::span<const Bytes> buffers) {
  std::size_t i = 0;
  // Take buffers of 5 and 3 bytes and a writer taking 3 per call. skip goes to 3, then reaches 5
  // and moves to the second buffer, then 3 finishes it. Empty buffers are passed over without a
  // call.
  std::size_t skip = 0;  // bytes of buffers[i] already written
  while (i < buffers.size() && buffers[i].size() == skip) {
    ++i;
    skip = 0;
  }
  while (i < buffers.size()) {
    Bytes first = buffers[i].subspan(skip);
    auto n = write_vectored(std::span<const Bytes>(&first, 1));
    if (!n) {
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      return tl::unexpected(n.error());
    }
    if (*n == 0) return io_fail(IoErrorKind::WriteZero, "failed to write whole buffer");
    skip += *n;
    while (i < buffers.size() && buffers[i].size() == skip) {
      ++i;
      skip = 0;
    }
  }
  return {};
}

IoResult<std::size_t> VecWriter::write(Bytes data) {
  // Appends to the external vector when one was given, otherwise to its own, and accepts every
  // byte.
  ByteVec& v = target_ ? *target_ : own_;
  v.insert(v.end(), data.begin(), data.end());
  return data.size();
}

IoResult<void> VecWriter::write_all(Bytes data) {
  ByteVec& v = target_ ? *target_ : own_;
  v.insert(v.end(), data.begin(), data.end());
  return {};
}

BufferedFileWriter::BufferedFileWriter(std::unique_ptr<FinishableWriter> inner, std::size_t capacity)
    : inner_(std::move(inner)), capacity_(capacity == 0 ? 1 : capacity) {
  buffer_.reserve(capacity_);
}

BufferedFileWriter& BufferedFileWriter::operator=(BufferedFileWriter&& other) noexcept {
  if (this != &other) {
    // Pending bytes go to the old inner writer before it is replaced; any error there is dropped.
    if (inner_) (void)flush_buffer();
    inner_ = std::move(other.inner_);
    buffer_ = std::move(other.buffer_);
    capacity_ = other.capacity_;
  }
  return *this;
}

BufferedFileWriter::~BufferedFileWriter() {
  // A best-effort flush whose errors are lost; call flush or finish to see them. After finish or
  // into_inner, inner_ is empty and nothing is written.
  if (inner_) (void)flush_buffer();
}

IoResult<void> BufferedFileWriter::flush_buffer() {
  if (!inner_) return tl::unexpected(finished_writer_error());
  std::size_t done = 0;
  IoResult<void> result;
  while (done < buffer_.size()) {
    auto n = inner_->write(Bytes(buffer_).subspan(done));
    if (!n) {
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      result = tl::unexpected(n.error());
      break;
    }
    if (*n == 0) {
      result = io_fail(IoErrorKind::WriteZero, "failed to write the buffered data");
      break;
    }
    done += *n;
  }
  // Only the written prefix is removed, so bytes left by an error stay buffered for a later
  // attempt.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(done));
  return result;
}

IoResult<std::size_t> BufferedFileWriter::write(Bytes data) {
  if (!inner_) return tl::unexpected(finished_writer_error());
  // Flushing first keeps buffered bytes ahead of new ones. With capacity 8 and 6 bytes buffered, a
  // 3-byte write flushes the 6 and buffers the 3. Data of capacity or more goes straight to the
  // inner writer.
  if (buffer_.size() + data.size() > capacity_) {
    if (auto r = flush_buffer(); !r) return tl::unexpected(r.error());
  }
  if (data.size() >= capacity_) return inner_->write(data);
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  return data.size();
}

IoResult<void> BufferedFileWriter::write_all(Bytes data) {
  if (!inner_) return tl::unexpected(finished_writer_error());
  if (buffer_.size() + data.size() > capacity_) {
    if (auto r = flush_buffer(); !r) return r;
  }
  // Large data uses the inner write_all, so it is written whole or fails.
  if (data.size() >= capacity_) return inner_->write_all(data);
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  return {};
}

IoResult<void> BufferedFileWriter::flush() {
  if (auto r = flush_buffer(); !r) return r;
  return inner_->flush();
}

IoResult<void> BufferedFileWriter::finish() {
  if (auto r = flush(); !r) return r;
  // inner_ is moved out first, so the writer counts as finished and its destructor writes nothing,
  // even if the inner finish fails.
  auto inner = std::move(inner_);
  return inner->finish();
}

IoResult<std::unique_ptr<FinishableWriter>> BufferedFileWriter::into_inner() {
  // Only the buffer is flushed, not the inner writer itself.
  if (auto r = flush_buffer(); !r) return tl::unexpected(r.error());
  return std::move(inner_);
}

}  // namespace lumidex::common
