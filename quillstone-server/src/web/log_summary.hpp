// One-line summaries of request parameters for the request log. Parameters can hold whole
// documents, so the log carries a short text instead of the JSON: strings are cut to 56
// characters, line breaks collapse to one blank, control characters are escaped, and the
// whole summary stops growing once it reaches 512 bytes. Members that carry document text
// or secrets (`content`, `body`, `marker`) are written as their byte length only, since
// the request is logged before its caller is authenticated.
//
// Nothing parses these texts; they are for people reading logs. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <string>

#include <boost/json/fwd.hpp>

namespace quillstone_server::web {

// The budget of one summary in bytes.
inline constexpr std::size_t kSummaryBudget = 512;
// The characters of a string that a summary keeps.
inline constexpr std::size_t kSummaryStringChars = 56;

// "{}" without parameters, else the summary of the value.
std::string summarize_params(const boost::json::value* params);

// Appends the summary of `value` to `out` (recursive over arrays and objects).
void summarize_json_value(const boost::json::value& value, std::string& out);

}  // namespace quillstone_server::web
