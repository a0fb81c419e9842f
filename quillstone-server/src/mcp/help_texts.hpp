// The fixed texts that the MCP server hands to agents: the help text (tool `help`), the
// catalogue text (tool `methods`, with a second part in full mode) and the instructions
// of the initialize reply. Compiled in, the same for every caller, never changed.
// Thread-safety: constants.
#pragma once

#include <string>
#include <string_view>

namespace quillstone_server::mcp {

// 28 lines joined by line feeds, none after the last.
extern const std::string_view kHelpText;
// 30 lines, each ending in a line feed.
extern const std::string_view kCatalogueText;
// The 20 lines that full mode appends to the catalogue, each ending in a line feed.
extern const std::string_view kCatalogueFullSuffix;
// The initialize reply's instructions outside and inside full mode.
extern const std::string_view kStandardInstructions;
extern const std::string_view kFullInstructions;

// The text of tool `methods`.
std::string catalogue_text(bool full);

inline std::string_view instructions_text(bool full) { return full ? kFullInstructions : kStandardInstructions; }

}  // namespace quillstone_server::mcp
