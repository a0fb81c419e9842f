// Serving the web UI from memory: path rules, the shell fallback, content types, the reply of
// a build without the UI, and the files that this build really embedded.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillstone-server/src/embedded_ui/embedded_ui.hpp"

namespace quillstone_server::embedded_ui {
namespace {

constexpr std::string_view kShell = "<!doctype html><title>Quillstone</title>";
constexpr std::string_view kBundle = "console.log('bundle')";

// A small tree of test files, ordered by path. It mixes extensions in the content-type table with
// png and ttf, which are not in it, and nests one file two directories deep.
const EmbeddedFile kFiles[] = {
    {"_static/fonts/fonts.css", ":root{}"},
    {"assets/KaTeX_Main-Regular-ABCDEFGH.ttf", "ttf"},
    {"assets/KaTeX_Main-Regular-ABCDEFGH.woff", "woff"},
    {"assets/KaTeX_Main-Regular-ABCDEFGH.woff2", "woff2"},
    {"assets/index-DZgH2Y7d.js", kBundle},
    {"assets/index-OtkODKnH.css", "body{}"},
    {"favicon.svg", "<svg/>"},
    {"index.html", kShell},
    {"qs.png", "\x89PNG"},
};

std::string content_type(const web::HttpResponse& response) {
  return std::string(response.headers.get("content-type").value_or("<none>"));
}

TEST(EmbeddedUiServing, MapsRequestPathsToFilesOrTheShell) {
  const EmbeddedTree tree(kFiles);
  struct Case {
    std::string_view name;
    std::string_view uri;
    unsigned status;
    std::string_view type;
    std::string_view body;
  };
  // Some cases worth tracing: "///index.html" loses every leading slash. "/ASSETS/..." finds no
  // child named ASSETS and so gets the shell with 200. "/%2e%2e/index.html" is not decoded, holds
  // no "..", and falls back to the shell. "/favicon.svg?x=.." is cut at "?" before the ".." test,
  // so the file is served.
  const Case cases[] = {
      {"root serves the shell", "/", 200, "text/html; charset=utf-8", kShell},
      {"empty path serves the shell", "", 200, "text/html; charset=utf-8", kShell},
      {"all leading slashes go", "///index.html", 200, "text/html; charset=utf-8", kShell},
      {"bundle", "/assets/index-DZgH2Y7d.js", 200, "application/javascript; charset=utf-8", kBundle},
      {"repeated slashes inside", "//assets//index-DZgH2Y7d.js", 200, "application/javascript; charset=utf-8",
       kBundle},
      {"trailing slash", "/assets/index-DZgH2Y7d.js/", 200, "application/javascript; charset=utf-8", kBundle},
      {"query ignored", "/assets/index-DZgH2Y7d.js?v=1", 200, "application/javascript; charset=utf-8", kBundle},
      {"directory names compare exactly", "/ASSETS/index-DZgH2Y7d.js", 200, "text/html; charset=utf-8", kShell},
      {"file names compare exactly", "/assets/index-DZgH2Y7d.JS", 200, "text/html; charset=utf-8", kShell},
      {"missing file looking like one", "/assets/missing.js", 200, "text/html; charset=utf-8", kShell},
      {"directory", "/assets", 200, "text/html; charset=utf-8", kShell},
      {"directory with slash", "/assets/", 200, "text/html; charset=utf-8", kShell},
      {"UI route with query", "/entries/notes?open=/notes/a.md", 200, "text/html; charset=utf-8", kShell},
      {"no percent-decoding", "/%2e%2e/index.html", 200, "text/html; charset=utf-8", kShell},
      {"png has no table entry", "/qs.png", 200, "application/octet-stream", "\x89PNG"},
      {"svg", "/favicon.svg", 200, "image/svg+xml", "<svg/>"},
      {"font style sheet", "/_static/fonts/fonts.css", 200, "text/css; charset=utf-8", ":root{}"},
      {"style sheet", "/assets/index-OtkODKnH.css", 200, "text/css; charset=utf-8", "body{}"},
      {"woff2", "/assets/KaTeX_Main-Regular-ABCDEFGH.woff2", 200, "font/woff2", "woff2"},
      {"woff", "/assets/KaTeX_Main-Regular-ABCDEFGH.woff", 200, "font/woff", "woff"},
      {"ttf has no table entry", "/assets/KaTeX_Main-Regular-ABCDEFGH.ttf", 200, "application/octet-stream", "ttf"},
      {"dot dot before the file", "/../index.html", 404, "<none>", ""},
      {"dot dot as last name", "/assets/..", 404, "<none>", ""},
      {"dot dot inside a name", "/a..b", 404, "<none>", ""},
      {"dot dot after a query is not part of the path", "/favicon.svg?x=..", 200, "image/svg+xml", "<svg/>"},
  };
  for (const auto& c : cases) {
    const auto response = serve_embedded_ui(tree, c.uri);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(content_type(response), c.type) << c.name;
    EXPECT_EQ(response.body, c.body) << c.name;
    // A 404 carries no headers at all, and every 200 carries exactly one, the content type.
    if (c.status == 404) {
      EXPECT_TRUE(response.headers.entries().empty()) << c.name;
    } else {
      EXPECT_EQ(response.headers.entries().size(), 1u) << c.name << ": one header only";
    }
  }
}

TEST(EmbeddedUiServing, ContentTypeFollowsTheLastExtension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  // Extension matching ignores ASCII case ("a.MJS", "f.WOFF2") and uses only the last extension,
  // so "a.tar.gz" looks up "gz". A leading dot alone is no extension (".js"). A trailing slash is
  // skipped, so "dir/file.js/" still ends in "file.js".
  const Case cases[] = {
      {"a.js", "application/javascript; charset=utf-8"},
      {"a.MJS", "application/javascript; charset=utf-8"},
      {"a.Css", "text/css; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
      {"a.htm", "application/octet-stream"},
      {"x/a.json", "application/json; charset=utf-8"},
      {"a.js.map", "application/json; charset=utf-8"},
      {"a.svg", "image/svg+xml"},
      {"favicon.ico", "image/x-icon"},
      {"f.woff", "font/woff"},
      {"f.WOFF2", "font/woff2"},
      {"noextension", "application/octet-stream"},
      {".js", "application/octet-stream"},
      {"ends.", "application/octet-stream"},
      {"dir.js/file", "application/octet-stream"},
      {"dir/file.js/", "application/javascript; charset=utf-8"},
      {"a.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui_content_type(c.path), c.type) << c.path;
}

TEST(EmbeddedUiServing, WithoutTheShellPathsThatNameNoFileAnswer500) {
  // With no "index.html", even "/index.html" names no file. It gets the 500 reply without a
  // content type, while a file that does exist is still served.
  const EmbeddedFile files[] = {{"favicon.svg", "<svg/>"}};
  const EmbeddedTree tree(files);
  for (std::string_view uri : {"/", "/entries", "/index.html", "/assets/x.js"}) {
    const auto response = serve_embedded_ui(tree, uri);
    EXPECT_EQ(response.status, 500u) << uri;
    EXPECT_EQ(response.body, "UI dist not embedded — build ui/ first") << uri;
    EXPECT_TRUE(response.headers.entries().empty()) << uri << ": no Content-Type";
  }
  const auto served = serve_embedded_ui(tree, "/favicon.svg");
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.body, "<svg/>");
  // The ".." check runs before any lookup, so this path still gets 404 even in a tree without the
  // shell.
  EXPECT_EQ(serve_embedded_ui(tree, "/a/../favicon.svg").status, 404u);

  // An empty span builds a tree holding only the root.
  const EmbeddedTree empty(std::span<const EmbeddedFile>{});
  EXPECT_EQ(empty.file_count(), 0u);
  EXPECT_EQ(serve_embedded_ui(empty, "/").status, 500u);
}

TEST(EmbeddedUiServing, TreeLookupFindsFilesNotDirectories) {
  const EmbeddedTree tree(kFiles);
  // The count equals the number of test files because every path is distinct and none names
  // another file's directory.
  EXPECT_EQ(tree.file_count(), std::size(kFiles));
  ASSERT_NE(tree.find("assets/index-DZgH2Y7d.js"), nullptr);
  EXPECT_EQ(tree.find("assets/index-DZgH2Y7d.js")->bytes, kBundle);
  // Directory nodes, the empty path, and a path continuing past a file all give nullptr.
  EXPECT_EQ(tree.find("assets"), nullptr);
  EXPECT_EQ(tree.find("_static/fonts"), nullptr);
  EXPECT_EQ(tree.find(""), nullptr);
  EXPECT_EQ(tree.find("assets/index-DZgH2Y7d.js/more"), nullptr);
}

// The tree this binary carries: every built file is served with its own bytes, and every
// asset that the shell refers to is there.
TEST(EmbeddedUiServing, ServesTheBuiltUi) {
  // These checks run against the files compiled into this binary, so what they see depends on the
  // build.
  const auto files = embedded_ui_files();
  const auto& tree = ui_tree();
  EXPECT_EQ(tree.file_count(), files.size());
  // With no files, "/" must get the 500 reply, and the remaining checks are skipped.
  if (files.empty()) {
    EXPECT_EQ(serve_embedded_ui("/").status, 500u);
    GTEST_SKIP() << "this build has no web UI (no Node at build time)";
  }
  const auto shell = serve_embedded_ui("/");
  ASSERT_EQ(shell.status, 200u);
  EXPECT_EQ(content_type(shell), "text/html; charset=utf-8");
  EXPECT_NE(shell.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(shell.body.find("<title>Quillstone</title>"), std::string::npos);

  for (const auto& file : files) {
    const auto response = serve_embedded_ui("/" + std::string(file.path));
    EXPECT_EQ(response.status, 200u) << file.path;
    EXPECT_EQ(response.body, file.bytes) << file.path;
  }

  std::vector<std::string> referenced;
  // Collects the root-relative targets of src= and href= attributes in the shell, without the
  // leading slash, so that each can go straight to find.
  const std::regex reference(R"re((?:src|href)="/([^"]+)")re");
  for (std::sregex_iterator it(shell.body.begin(), shell.body.end(), reference), end; it != end; ++it) {
    referenced.push_back((*it)[1]);
  }
  // At least one reference must be found, so the loop below cannot pass by checking nothing.
  EXPECT_FALSE(referenced.empty());
  for (const auto& path : referenced) EXPECT_NE(tree.find(path), nullptr) << "the shell refers to " << path;
}

}  // namespace
}  // namespace quillstone_server::embedded_ui
