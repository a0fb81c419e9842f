/*
 * Writes and reads composite files. The writer records each sub-file's start offset as it begins
 * and, on close, writes the offset table and its length after the data. open reads that length
 * from the last four bytes, checks the table and decodes it into start and end ranges per address,
 * and open_read slices a sub-file out of the data before the table.
 */
#include "lumidex/directory/composite_file.hpp"

#include <fmt/format.h>

#include "lumidex-common/vint.hpp"

namespace lumidex::directory {

using common::IoErrorKind;

CompositeFileWriter::CompositeFileWriter(common::BufferedFileWriter writer)
    : file_(std::make_unique<common::BufferedFileWriter>(std::move(writer))), counting_(*file_) {}

CompositeFileWriter::CompositeFileWriter(CompositeFileWriter&& other) noexcept
    : file_(std::move(other.file_)), counting_(std::move(other.counting_)), offsets_(std::move(other.offsets_)) {}

common::IoResult<common::CountingWriter*> CompositeFileWriter::for_field(std::uint32_t field, std::uint64_t index) {
  const FileAddr addr{field, index};
  for (const auto& [a, start] : offsets_) {
    if (a == addr) {
      return common::io_fail(IoErrorKind::InvalidInput,
                             "assertion failed: !self.offsets.iter().any(|el| el.0 == file_addr)");
    }
  }
  // All sub-files share one output; a sub-file ends where the next one starts, or at the table.
  offsets_.emplace_back(addr, counting_.written_bytes());
  return &counting_;
}

common::IoResult<void> CompositeFileWriter::write_field(std::uint32_t field, common::Bytes bytes) {
  auto out = for_field(field, 0);
  if (!out) return tl::unexpected(out.error());
  if (auto r = (*out)->write_all(bytes); !r) return r;
  return counting_.flush();
}

common::IoResult<void> CompositeFileWriter::close() {
  if (!file_) return common::io_fail(IoErrorKind::InvalidInput, "writer already finished");
  const std::uint64_t footer_start = counting_.written_bytes();
  common::ByteVec table;
  common::vint_serialize_u64(offsets_.size(), table);
  std::uint64_t previous = 0;
  for (const auto& [addr, start] : offsets_) {
    // Starts only grow, so each delta is non-negative: starts 0, 120 and 300 are stored as deltas
    // 0, 120 and 180.
    common::vint_serialize_u64(start - previous, table);
    common::append_u32_le(table, addr.field);
    common::vint_serialize_u64(addr.index, table);
    previous = start;
  }
  if (auto r = counting_.write_all(table); !r) return r;
  const auto footer_len = static_cast<std::uint32_t>(counting_.written_bytes() - footer_start);
  common::ByteVec len;
  common::append_u32_le(len, footer_len);
  if (auto r = counting_.write_all(len); !r) return r;
  // Moving the file out leaves file_ null, so a second close is refused.
  auto file = std::move(file_);
  return file->finish();
}

common::IoResult<CompositeFile> CompositeFile::open(const common::FileSlice& body) {
  const std::uint64_t len = body.len();
  if (len < 4) return common::io_fail(IoErrorKind::UnexpectedEof, common::kFailedToFillWholeBuffer);
  auto len_bytes = body.read_range(len - 4, len);
  if (!len_bytes) return tl::unexpected(len_bytes.error());
  const std::uint64_t footer_len = common::load_u32_le(len_bytes->data());
  if (footer_len > len - 4) {
    return common::io_fail(IoErrorKind::InvalidData,
                           fmt::format("Composite file footer length {} exceeds the file length {}", footer_len, len));
  }
  // For a length of 200 and a footer length of 20, the table spans 176 to 196 and the sub-file
  // data spans 0 to 176.
  const std::uint64_t footer_start = len - 4 - footer_len;
  auto footer = body.read_range(footer_start, len - 4);
  if (!footer) return tl::unexpected(footer.error());

  common::Bytes in = footer->as_bytes();
  auto count = common::vint_read_u64(in);
  if (!count) return tl::unexpected(count.error());
  // Each entry takes at least 6 bytes: a count beyond that cannot be real.
  if (*count > in.size() / 6) {
    return common::io_fail(IoErrorKind::InvalidData,
                           fmt::format("Composite file footer announces {} entries in {} bytes", *count, in.size()));
  }
  std::vector<std::pair<FileAddr, std::uint64_t>> entries;
  entries.reserve(static_cast<std::size_t>(*count));
  std::uint64_t start = 0;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto delta = common::vint_read_u64(in);
    if (!delta) return tl::unexpected(delta.error());
    // The running start must not wrap around or pass the table, so every range lies inside the
    // data.
    if (__builtin_add_overflow(start, *delta, &start) || start > footer_start) {
      return common::io_fail(IoErrorKind::InvalidData, "Composite file entry starts beyond its data");
    }
    auto field = common::read_u32_le(in);
    if (!field) return tl::unexpected(field.error());
    auto index = common::vint_read_u64(in);
    if (!index) return tl::unexpected(index.error());
    entries.emplace_back(FileAddr{*field, *index}, start);
  }
  CompositeFile file;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The last entry ends where the table starts; if an address appears twice, the later entry's
    // range replaces the earlier one.
    const std::uint64_t end = i + 1 < entries.size() ? entries[i + 1].second : footer_start;
    file.offsets_index_[entries[i].first] = {entries[i].second, end};
  }
  auto data = body.slice_to(footer_start);
  if (!data) return tl::unexpected(data.error());
  file.data_ = std::move(*data);
  return file;
}

std::optional<common::FileSlice> CompositeFile::open_read(std::uint32_t field, std::uint64_t index) const {
  auto it = offsets_index_.find(FileAddr{field, index});
  if (it == offsets_index_.end()) return std::nullopt;
  auto s = data_.slice(it->second.first, it->second.second);
  // A range that cannot be sliced yields none, like an unknown address.
  if (!s) return std::nullopt;
  return std::move(*s);
}

}  // namespace lumidex::directory
