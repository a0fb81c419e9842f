// The web UI served from memory: every GET path that no other route takes ends here.
//
// serve_embedded_ui maps the request path to a file of the embedded tree (leading "/"
// removed, "" meaning "index.html", names compared exactly and one by one so that repeated
// and trailing "/" do not matter), refuses any path holding ".." with an empty 404, and
// answers every path that names no file with the single-page shell "index.html" so that the
// UI's own router takes over in the browser. Without an embedded "index.html" such paths get
// 500 "UI dist not embedded — build ui/ first".
//
// The tree is immutable; every function here is safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "quillstone-server/src/embedded_ui/embedded_files.hpp"
#include "quillstone-server/src/web/http_message.hpp"

namespace quillstone_server::embedded_ui {

// A read-only tree of directories and files over file data that outlives it.
class EmbeddedTree {
 public:
  explicit EmbeddedTree(std::span<const EmbeddedFile> files);
  ~EmbeddedTree();
  EmbeddedTree(const EmbeddedTree&) = delete;
  EmbeddedTree& operator=(const EmbeddedTree&) = delete;

  // The file at `relative_path`, walked name by name (empty names skipped); nullptr when
  // nothing is there or the path names a directory.
  const EmbeddedFile* find(std::string_view relative_path) const;

  std::size_t file_count() const { return file_count_; }

 private:
  struct Node {
    const EmbeddedFile* file = nullptr;            // set for a file
    std::map<std::string, Node, std::less<>> children;  // entries of a directory
  };
  Node root_;
  std::size_t file_count_ = 0;
};

// The tree of the files compiled into this binary.
const EmbeddedTree& ui_tree();

// The Content-Type for a served path, from the extension of its last name
// (ASCII case-insensitive); "application/octet-stream" for anything not in the table.
std::string_view ui_content_type(std::string_view served_path);

// 200 with the file's bytes and its one Content-Type header.
web::HttpResponse ui_file_response(std::string_view served_path, const EmbeddedFile& file);

// The router's fallback. `uri` is the request path (a query after "?" is ignored), exactly as
// received, not percent-decoded.
web::HttpResponse serve_embedded_ui(std::string_view uri);
web::HttpResponse serve_embedded_ui(const EmbeddedTree& tree, std::string_view uri);

// The 500 reply text of a build without the UI.
inline constexpr std::string_view kUiNotEmbedded = "UI dist not embedded — build ui/ first";

}  // namespace quillstone_server::embedded_ui
