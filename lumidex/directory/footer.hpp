// The checksummed footer of every file written through `ManagedDirectory`:
//   body | footer JSON (compact) | JSON length u32 LE | magic 1337 u32 LE
// with the JSON {"version":{"major":..,"minor":..,"patch":..,"index_format_version":..},
// "crc":C}, C being the zlib CRC-32 of the body. `FooterWriter` appends it on finish;
// `footer_extract` checks it (bounded: a length that does not fit the file is refused)
// and cuts it off. Pure functions; a FooterWriter is owned by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "lumidex-common/engine_error.hpp"
#include "lumidex-common/file_slice.hpp"
#include "lumidex-common/writer.hpp"

namespace lumidex::directory {

inline constexpr std::uint32_t kFooterMagic = 1337;
inline constexpr std::uint32_t kFooterMaxJsonLen = 50000;

struct Footer {
  common::Version version;
  std::uint32_t crc = 0;
};

// The compact JSON text of a footer.
std::string footer_json(const Footer& footer);
// Parses a footer JSON (an object with keys in any order, or the positional array form).
common::IoResult<Footer> parse_footer_json(std::string_view text);
// Splits a whole file into its body and its footer, checking length and magic.
common::IoResult<std::pair<common::FileSlice, Footer>> footer_extract(const common::FileSlice& file);

class FooterWriter final : public common::FinishableWriter {
 public:
  explicit FooterWriter(std::unique_ptr<common::FinishableWriter> inner);
  common::IoResult<std::size_t> write(common::Bytes data) override;
  common::IoResult<void> flush() override;
  // Writes footer JSON, its length and the magic directly to the inner writer (outside
  // the checksum), then finishes the inner writer.
  common::IoResult<void> finish() override;

 private:
  std::unique_ptr<common::FinishableWriter> inner_;
  std::uint32_t crc_;
};

}  // namespace lumidex::directory
