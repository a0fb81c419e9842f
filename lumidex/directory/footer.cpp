/*
 * Builds, writes and checks the footer described in the header. `FooterWriter` sits under a
 * `BufferedFileWriter` and folds every byte the inner writer accepts into a running CRC-32. On
 * `finish` it appends the JSON, its length and the magic. `footer_extract` reads the last 8 bytes,
 * checks the magic and the length against the file size, then parses the JSON. It returns the body
 * slice together with the parsed footer. The `Decode` specialisation lets the JSON decoder read
 * the nested `Version`.
 */
#include "lumidex/directory/footer.hpp"

#include <zlib.h>

#include <fmt/format.h>

#include "lumidex-common/bytes.hpp"
#include "platform/json/decode.hpp"

namespace platform::json {

// Lets the decoder read a `Version` record with four required fields; `Footer`'s "version" key
// uses it.
template <>
struct Decode<lumidex::common::Version> {
  static Result<lumidex::common::Version> read(Reader& r) {
    using lumidex::common::Version;
    // A function-local static, so the spec is built once, and its initialisation is thread-safe in
    // C++11.
    static const auto spec = RecordSpec<Version>("Version")
                                 .required("major", &Version::major)
                                 .required("minor", &Version::minor)
                                 .required("patch", &Version::patch)
                                 .required("index_format_version", &Version::index_format_version);
    return spec.read(r);
  }
};

}  // namespace platform::json

namespace lumidex::directory {

using common::IoErrorKind;

// The doubled braces are fmt escapes for literal braces. The text has no spaces, and `finish`
// records its exact size as the JSON length.
std::string footer_json(const Footer& f) {
  return fmt::format(R"({{"version":{{"major":{},"minor":{},"patch":{},"index_format_version":{}}},"crc":{}}})",
                     f.version.major, f.version.minor, f.version.patch, f.version.index_format_version, f.crc);
}

common::IoResult<Footer> parse_footer_json(std::string_view text) {
  static const auto spec = platform::json::RecordSpec<Footer>("Footer")
                               .required("version", &Footer::version)
                               .required("crc", &Footer::crc);
  auto r = platform::json::decode_text<Footer>(text, spec);
  if (!r) {
    // A truncated document (the Eof category) becomes UnexpectedEof; every other decode error
    // becomes InvalidData.
    const auto kind = r.error().category == platform::json::ErrorCategory::Eof ? IoErrorKind::UnexpectedEof
                                                                                : IoErrorKind::InvalidData;
    return common::io_fail(kind, r.error().text());
  }
  return *r;
}

common::IoResult<std::pair<common::FileSlice, Footer>> footer_extract(const common::FileSlice& file) {
  const std::uint64_t len = file.len();
  // Short files get two different errors. Under 4 bytes gives the "smaller than 4 bytes" message;
  // 4 to 7 bytes gives the generic could-not-fill-buffer error.
  if (len < 4) {
    return common::io_fail(IoErrorKind::UnexpectedEof,
                           fmt::format("File corrupted. The file is smaller than 4 bytes (len={}).", len));
  }
  if (len < 8) return common::io_fail(IoErrorKind::UnexpectedEof, common::kFailedToFillWholeBuffer);
  auto tail = file.read_range(len - 8, len);
  if (!tail) return tl::unexpected(tail.error());
  // The trailer is the JSON length followed by the magic, both little-endian u32.
  const std::uint32_t json_len = common::load_u32_le(tail->data());
  const std::uint32_t magic = common::load_u32_le(tail->data() + 4);
  if (magic != kFooterMagic) {
    return common::io_fail(IoErrorKind::InvalidData,
                           "Footer magic byte mismatch. File corrupted or index was created using old an lumidex "
                           "version which is not supported anymore. Please use lumidex 0.15 or above to recreate "
                           "the index.");
  }
  // The length is capped before it is compared with the file size, so a corrupted length never
  // leads to a large read.
  if (json_len > kFooterMaxJsonLen) {
    return common::io_fail(IoErrorKind::InvalidData,
                           fmt::format("Footer seems invalid as it suggests a footer len of {}. File is corrupted, "
                                       "or the index was created with a different & old version of lumidex.",
                                       json_len));
  }
  // Computed in 64 bits so the sum cannot overflow. Example: a 1000-byte file with json_len 92
  // gives footer_len 100 and body_len 900. The JSON is then read from 900 to 992, and the body is
  // bytes 0 to 900.
  const std::uint64_t footer_len = std::uint64_t{json_len} + 8;
  if (len < footer_len) {
    return common::io_fail(
        IoErrorKind::UnexpectedEof,
        fmt::format("File corrupted. The file is smaller than it's footer bytes (len={}).", footer_len));
  }
  const std::uint64_t body_len = len - footer_len;
  auto json = file.read_range(body_len, len - 8);
  if (!json) return tl::unexpected(json.error());
  auto footer = parse_footer_json(json->as_string_view());
  if (!footer) return tl::unexpected(footer.error());
  auto body = file.slice_to(body_len);
  if (!body) return tl::unexpected(body.error());
  return std::make_pair(std::move(*body), *footer);
}

FooterWriter::FooterWriter(std::unique_ptr<common::FinishableWriter> inner)
    : inner_(std::move(inner)), crc_(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0))) {}

common::IoResult<std::size_t> FooterWriter::write(common::Bytes data) {
  if (!inner_) return common::io_fail(IoErrorKind::InvalidInput, "writer already finished");
  auto n = inner_->write(data);
  // Only the count the inner writer reports is checksummed, so after a short write the caller's
  // retry of the rest is not counted twice.
  if (n && *n > 0) crc_ = static_cast<std::uint32_t>(crc32(crc_, data.data(), static_cast<uInt>(*n)));
  return n;
}

common::IoResult<void> FooterWriter::flush() {
  if (!inner_) return common::io_fail(IoErrorKind::InvalidInput, "writer already finished");
  return inner_->flush();
}

common::IoResult<void> FooterWriter::finish() {
  if (!inner_) return common::io_fail(IoErrorKind::InvalidInput, "writer already finished");
  // `inner_` is moved out first, so every later call reports "already finished" even if this one
  // fails.
  auto inner = std::move(inner_);
  const std::string json = footer_json(Footer{common::library_version(), crc_});
  common::ByteVec tail;
  tail.reserve(json.size() + 8);
  tail.insert(tail.end(), json.begin(), json.end());
  common::append_u32_le(tail, static_cast<std::uint32_t>(json.size()));
  common::append_u32_le(tail, kFooterMagic);
  // The trailer goes straight to the inner writer, not through `write`, so the CRC covers the body
  // alone.
  if (auto r = inner->write_all(tail); !r) return r;
  return inner->finish();
}

}  // namespace lumidex::directory
