// Listing, search and identity methods: list_directory, list_documents, search, describe,
// test and whoami. Listings and searches never refuse a caller who may read only part of
// what they cover: they drop what the caller may not read.
#include <variant>

#include "quillstone-server/src/auth/auth.hpp"
#include "quillstone-server/src/web/responses.hpp"
#include "quillstone-server/src/web/rest/rest.hpp"
#include "quillstone-server/src/web/rest/views.hpp"
#include "quillstone-server/src/web/rpc_methods.hpp"
#include "quillstone-server/src/web/rpc_params.hpp"
#include "quillstone/src/db/ops/resolve.hpp"
#include "quillstone/src/db/ops/search_hits.hpp"

namespace quillstone_server::web::rpc {

namespace ops = quillstone::db::ops;
using quillstone::StoreError;

namespace {

// The most hits a search fetches before the read filter.
constexpr std::uint64_t kSearchLimit = 256;

boost::asio::awaitable<tl::expected<std::vector<quillstone::db::DirectoryEntry>, StoreError>> visible_rows(
    RpcCall& call, const std::string& path) {
  auto rows = co_await call.db.list_directory(path);
  if (!rows) co_return rows;
  co_return auth::filter_rows_readable(call.acl, path, std::move(*rows));
}

}  // namespace

MethodTask rpc_list_directory(RpcCall& call) {
  RPC_TRY(path, param_opt_path(call.params));
  RPC_CHECK(validate_path(*path));
  RPC_TRY(rows, co_await visible_rows(call, *path));
  co_return listing_rows_json(std::move(*rows));
}

MethodTask rpc_list_documents(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_CHECK(validate_path(*path));
  RPC_TRY(rows, co_await visible_rows(call, *path));
  co_return document_meta_rows_json(std::move(*rows));
}

MethodTask rpc_search(RpcCall& call) {
  RPC_TRY(query, param_str(call.params, "query"));
  std::string keywords(*query);
  RPC_TRY(scope_path, param_opt_scope_path(call.params));
  std::optional<std::string> directory;
  std::optional<quillstone::db::EntryId> document;
  // A scope that normalises to the root ("//", " / ") is the whole store, like no scope.
  if (*scope_path && !(*scope_path)->empty()) {
    RPC_TRY(scope, co_await resolve_scope_path(call.db, **scope_path));
    if (const auto* dir = std::get_if<Subtree>(&*scope)) {
      if (call.acl && !call.acl->admin) {
        RPC_TRY(visible, quillstone::acl_dir_visible(*call.acl, dir->path, false));
        if (!*visible) co_return fail(StoreError::forbidden("read denied"));
      }
      directory = dir->path;
    } else if (const auto* doc = std::get_if<SingleDocument>(&*scope)) {
      RPC_CHECK(require_read(call, doc->path));
      document = doc->id;
    }
  }
  RPC_TRY(hits, co_await ops::search_hits(call.db, std::move(keywords), std::move(directory), document, kSearchLimit));
  if (call.acl && !call.acl->admin) *hits = retain_readable_hits(std::move(*hits), *call.acl);
  co_return search_hits_json(std::move(*hits));
}

MethodTask rpc_describe(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_CHECK(validate_path(*path));
  if (param_lookup(call.params, "description") == nullptr) {
    RPC_CHECK(require_read(call, *path));
    RPC_TRY(description, co_await call.db.entry_description(*path));
    boost::json::object o;
    if (*description) {
      o["description"] = **description;
    } else {
      o["description"] = nullptr;
    }
    co_return o;
  }
  RPC_CHECK(require_write(call, *path));
  RPC_TRY(text, rpc_opt_description(call.params));
  std::optional<std::string> description;
  if (!text->empty()) description = std::move(*text);
  // The revision the description write itself set (none for a directory), not one read
  // back later that may already be another writer's.
  RPC_TRY(revision, co_await call.db.set_entry_description(*path, std::move(description)));
  co_return revision_reply(*revision);
}

MethodTask rpc_test(RpcCall& call) {
  RPC_CHECK(param_none(call.params, "test"));
  co_return server_info_json(call.state.started_at, call.state.authenticate, call.state.jwt != nullptr);
}

MethodTask rpc_whoami(RpcCall& call) {
  RPC_CHECK(param_none(call.params, "whoami"));
  co_return auth::whoami_json(call.acl);
}

}  // namespace quillstone_server::web::rpc
