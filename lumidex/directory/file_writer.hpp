// The plain file writer of `MmapDirectory`: writes go straight to one descriptor, `flush`
// does nothing, `finish` forces the data to stable storage (fdatasync) and closes the file.
// Owned by one thread at a time.
#pragma once

#include <string>

#include "lumidex-common/writer.hpp"

namespace lumidex::directory {

class FileWriter final : public common::FinishableWriter {
 public:
  // Takes ownership of `fd`.
  explicit FileWriter(int fd) : fd_(fd) {}
  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  common::IoResult<std::size_t> write(common::Bytes data) override;
  common::IoResult<void> flush() override { return {}; }
  common::IoResult<void> finish() override;

 private:
  int fd_;
};

}  // namespace lumidex::directory
