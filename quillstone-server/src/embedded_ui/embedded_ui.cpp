/*
 * Builds a tree of names over the embedded UI files and answers request paths from it. The
 * constructor walks each file's path with for_each_name, creating directory nodes as needed and
 * attaching the file to the last node. find walks the same way but creates nothing.
 * serve_embedded_ui strips the query and the leading slashes, refuses any path holding "..", and
 * looks the path up, falling back to the "index.html" shell. ui_content_type picks the header from
 * the extension of the last name.
 */
#include "quillstone-server/src/embedded_ui/embedded_ui.hpp"

#include <array>
#include <utility>

namespace quillstone_server::embedded_ui {
namespace {

// Calls `visit` with every non-empty name of a "/"-separated path, in order; stops early
// when it returns false.
template <typename Visit>
void for_each_name(std::string_view path, Visit&& visit) {
  // Empty names from leading, repeated or trailing slashes are skipped, so "//a//b/" visits only
  // "a" and "b".
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto name = path.substr(0, slash);
    if (!name.empty() && !visit(name)) return;
    // With no slash left, the name just visited was the rest of the path.
    if (slash == std::string_view::npos) return;
    path.remove_prefix(slash + 1);
  }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

struct MimeEntry {
  std::string_view extension;
  std::string_view content_type;
};

constexpr std::array<MimeEntry, 10> kMimeTable{{
    {"js", "application/javascript; charset=utf-8"},
    {"mjs", "application/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"map", "application/json; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

}  // namespace

EmbeddedTree::EmbeddedTree(std::span<const EmbeddedFile> files) {
  for (const auto& file : files) {
    Node* node = &root_;
    for_each_name(file.path, [&](std::string_view name) {
      auto it = node->children.find(name);
      // The transparent comparator lets find take the string_view directly, but an insertion still
      // needs an owned std::string key.
      if (it == node->children.end()) it = node->children.emplace(std::string(name), Node{}).first;
      node = &it->second;
      return true;
    });
    // A file attaches only to a non-root node with no children. A path made only of slashes is
    // therefore dropped, as is a path naming an existing directory. A repeated path replaces the
    // earlier entry without being counted twice.
    if (node != &root_ && node->children.empty()) {
      if (node->file == nullptr) ++file_count_;
      node->file = &file;
    }
  }
}

EmbeddedTree::~EmbeddedTree() = default;

const EmbeddedFile* EmbeddedTree::find(std::string_view relative_path) const {
  const Node* node = &root_;
  for_each_name(relative_path, [&](std::string_view name) {
    const auto it = node->children.find(name);
    // A missing name nulls the node and returns false, which ends the walk.
    node = it == node->children.end() ? nullptr : &it->second;
    return node != nullptr;
  });
  // The root stands for an empty or slash-only path, which names no file. A directory node returns
  // its null file pointer.
  if (node == nullptr || node == &root_) return nullptr;
  return node->file;
}

const EmbeddedTree& ui_tree() {
  static const EmbeddedTree tree(embedded_ui_files());
  return tree;
}

std::string_view ui_content_type(std::string_view served_path) {
  std::string_view last;
  for_each_name(served_path, [&](std::string_view name) {
    last = name;
    return true;
  });
  // Only the last name counts: "dir.js/file" has no extension, while "a.js.map" takes "map". A
  // trailing dot leaves an empty extension that matches no entry.
  const auto dot = last.rfind('.');
  // No "." at all, or only a leading one (".hidden"): no extension.
  if (dot == std::string_view::npos || dot == 0) return kOctetStream;
  const auto extension = last.substr(dot + 1);
  for (const auto& entry : kMimeTable) {
    if (ascii_iequals(entry.extension, extension)) return entry.content_type;
  }
  return kOctetStream;
}

web::HttpResponse ui_file_response(std::string_view served_path, const EmbeddedFile& file) {
  web::HttpResponse response;
  response.status = 200;
  response.headers.add("content-type", std::string(ui_content_type(served_path)));
  response.body.assign(file.bytes);
  return response;
}

web::HttpResponse serve_embedded_ui(std::string_view uri) { return serve_embedded_ui(ui_tree(), uri); }

web::HttpResponse serve_embedded_ui(const EmbeddedTree& tree, std::string_view uri) {
  // Without a "?", find returns npos, and substr with npos keeps the whole string.
  std::string_view path = uri.substr(0, uri.find('?'));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // A request of "/" or "" strips to the empty path and is served as the shell.
  if (path.empty()) path = "index.html";
  // A plain substring test, before any lookup: no ".." ever reaches the tree.
  if (path.find("..") != std::string_view::npos) return web::HttpResponse::empty(404);
  if (const auto* file = tree.find(path)) return ui_file_response(path, *file);
  // Any path that names no file, a directory included, gets the shell under its own content type.
  if (const auto* shell = tree.find("index.html")) return ui_file_response("index.html", *shell);
  // This point is reached only when the tree has no "index.html"; the 500 reply carries no
  // content-type header.
  web::HttpResponse response;
  response.status = 500;
  response.body.assign(kUiNotEmbedded);
  return response;
}

}  // namespace quillstone_server::embedded_ui
