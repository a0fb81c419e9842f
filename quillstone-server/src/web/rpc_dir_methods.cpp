// Directory and copy methods: create_directory, delete_directory, rename_directory,
// move_directory and copy_entries. Operations that touch a whole subtree (a recursive
// delete, a rename, a move, a recursive copy) check every entry inside it, not only the
// paths named in the request (quillstone/src/subtree_access.hpp).
#include "quillstone-server/src/web/rpc_methods.hpp"
#include "quillstone-server/src/web/rpc_params.hpp"
#include "quillstone/src/db/ops/copy.hpp"
#include "quillstone/src/resource_path.hpp"
#include "quillstone/src/subtree_access.hpp"

namespace quillstone_server::web::rpc {

namespace ops = quillstone::db::ops;

MethodTask rpc_create_directory(RpcCall& call) {
  RPC_TRY(path, param_dir_path(call.params));
  RPC_CHECK(validate_path(*path));
  // Write access on the path is checked before the description and the parents flag are read, so a
  // denied caller never reaches the database.
  RPC_CHECK(require_write(call, *path));
  auto description = rpc_opt_string(call.params, "description");
  const bool parents = param_flag(call.params, "parents");
  RPC_TRY(id, co_await call.db.create_directory(*path, std::move(description), parents));
  // The new entry's id is returned as a JSON integer.
  co_return static_cast<std::int64_t>(*id);
}

MethodTask rpc_delete_directory(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_CHECK(validate_path(*path));
  RPC_CHECK(require_write(call, *path));
  // A non-recursive delete relies on the write check of the named path alone. Only the recursive
  // branch walks the subtree.
  if (param_flag(call.params, "recursive")) {
    // A delete has no destination, so the second path is nullopt.
    RPC_CHECK(co_await quillstone::check_subtree_write(call.acl, call.db.storage, *path, std::nullopt));
    RPC_CHECK(co_await call.db.delete_directory_recursive(*path));
  } else {
    RPC_CHECK(co_await call.db.delete_directory(*path));
  }
  co_return nullptr;
}

MethodTask rpc_rename_directory(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(new_path, param_path_str(call.params, "new_path"));
  // Both paths must parse and be writable, stopping at the first failure. Only then does the
  // subtree check walk the entries under path.
  RPC_CHECK(require_write_both(call, *path, *new_path));
  RPC_CHECK(co_await quillstone::check_subtree_write(call.acl, call.db.storage, *path, *new_path));
  RPC_CHECK(co_await call.db.rename_directory(*path, *new_path));
  co_return nullptr;
}

MethodTask rpc_move_directory(RpcCall& call) {
  RPC_TRY(path, param_path_str(call.params, "path"));
  RPC_TRY(new_parent, param_path_str(call.params, "new_parent"));
  RPC_TRY(new_name, param_str(call.params, "new_name"));
  RPC_CHECK(validate_path(*path));
  RPC_CHECK(validate_path(*new_parent));
  RPC_CHECK(require_write(call, *path));
  // Write is checked on where the directory will end up, built from new_parent and new_name (e.g.
  // "/a" and "b"), not only on its new parent.
  const std::string destination = quillstone::join_child_path(*new_parent, *new_name);
  RPC_CHECK(require_write(call, destination));
  RPC_CHECK(co_await quillstone::check_subtree_write(call.acl, call.db.storage, *path, destination));
  // The database call takes parent and name separately; the joined destination is used only for
  // the checks.
  RPC_CHECK(co_await call.db.move_directory(*path, *new_parent, std::string(*new_name)));
  co_return nullptr;
}

MethodTask rpc_copy_entries(RpcCall& call) {
  RPC_TRY(src, param_path_str(call.params, "src"));
  RPC_TRY(dst, param_path_str(call.params, "dst"));
  const bool recursive = param_flag(call.params, "recursive");
  RPC_CHECK(validate_path(*src));
  RPC_CHECK(validate_path(*dst));
  // Copying needs read on the source and write on the destination.
  RPC_CHECK(require_read(call, *src));
  RPC_CHECK(require_write(call, *dst));
  // Only a recursive copy walks the entries under src, and it does so before cp touches anything.
  if (recursive) RPC_CHECK(co_await quillstone::check_subtree_copy(call.acl, call.db.storage, *src, *dst));
  RPC_CHECK(co_await ops::cp(call.db, *src, *dst, recursive));
  co_return nullptr;
}

}  // namespace quillstone_server::web::rpc
