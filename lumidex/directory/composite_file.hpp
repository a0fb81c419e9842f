// Composite files: one file holding one sub-file per `FileAddr` (field number and index),
// back to back, followed by a table of (VInt start delta, u32 LE field, VInt index) entries
// after a VInt count, and the table's length as u32 LE. Opening checks every length and
// offset against the file, so a damaged table is refused, never sliced out of range.
// A writer belongs to one thread; a CompositeFile is immutable and shared.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "lumidex-common/counting_writer.hpp"
#include "lumidex-common/file_slice.hpp"
#include "lumidex-common/writer.hpp"

namespace lumidex::directory {

struct FileAddr {
  std::uint32_t field = 0;
  std::uint64_t index = 0;
  auto operator<=>(const FileAddr&) const = default;
};

class CompositeFileWriter {
 public:
  explicit CompositeFileWriter(common::BufferedFileWriter writer);
  CompositeFileWriter(CompositeFileWriter&&) noexcept;
  CompositeFileWriter& operator=(CompositeFileWriter&&) = delete;

  // Starts the sub-file of (field, index) and returns the output for its bytes. A
  // FileAddr started twice is refused.
  common::IoResult<common::CountingWriter*> for_field(std::uint32_t field, std::uint64_t index = 0);
  // Starts the sub-file (field, 0), writes `bytes` into it and flushes the file writer.
  common::IoResult<void> write_field(std::uint32_t field, common::Bytes bytes);
  // Writes the table and its length, then finishes the file. Called once.
  common::IoResult<void> close();
  std::uint64_t written_bytes() const { return counting_.written_bytes(); }

 private:
  std::unique_ptr<common::BufferedFileWriter> file_;
  common::CountingWriter counting_;
  std::vector<std::pair<FileAddr, std::uint64_t>> offsets_;
};

class CompositeFile {
 public:
  // The empty composite file: every lookup gives none.
  CompositeFile() = default;
  static CompositeFile empty() { return {}; }
  static common::IoResult<CompositeFile> open(const common::FileSlice& body);

  std::optional<common::FileSlice> open_read(std::uint32_t field, std::uint64_t index = 0) const;
  const common::FileSlice& data() const { return data_; }
  const std::map<FileAddr, std::pair<std::uint64_t, std::uint64_t>>& ranges() const { return offsets_index_; }

 private:
  common::FileSlice data_;
  std::map<FileAddr, std::pair<std::uint64_t, std::uint64_t>> offsets_index_;
};

}  // namespace lumidex::directory
