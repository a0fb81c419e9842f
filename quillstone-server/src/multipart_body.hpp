// multipart/form-data bodies (RFC 7578): the boundary parameter of a content type and the
// parts of a whole buffered body. The body is read in one pass with no limit of its own
// beyond the request body limit; part data are kept as raw bytes.
//
// Faults are reported as texts that reach clients unchanged ("multipart boundary not found
// in Content-Type", "incomplete multipart stream", ...). Pure functions: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quillstone_server::multipart {

struct Part {
  std::optional<std::string> name;       // the `name` of Content-Disposition
  std::optional<std::string> file_name;  // the `filename`, for file parts
  std::optional<std::string> content_type;
  std::string data;                      // raw bytes
};

// The `boundary` parameter of a multipart content type (quoted or not).
tl::expected<std::string, std::string> boundary_from_content_type(std::string_view content_type);

// Every part of the body, in body order. A preamble before the first delimiter and an
// epilogue after the closing one are ignored.
tl::expected<std::vector<Part>, std::string> parse_multipart(std::string_view body, std::string_view boundary);

}  // namespace quillstone_server::multipart
