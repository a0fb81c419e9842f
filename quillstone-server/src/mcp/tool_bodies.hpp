// The tool bodies: how each tool turns its decoded argument record into one JSON-RPC
// method call (method name and params object) for the bridge, and the three text tools
// that answer by themselves. Line counts of `head`, `slice` and `tail` are checked here;
// a bad one ends the call with an error outcome before anything is sent.
//
// Params hold only the keys each tool sends: strings copied unchanged, counts as
// integers, flags as booleans. Pure functions: any thread.
#pragma once

#include <string>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "quillstone-server/src/mcp/mcp_server.hpp"
#include "quillstone-server/src/mcp/tool_args.hpp"

namespace quillstone_server::mcp {

// The planned call, or the error text that ends the tool at once.
using BodyPlan = tl::expected<RpcCall, std::string>;

// The `lines` param of `tail`: 10 when not given, a count, or a "+N" text passed on.
tl::expected<boost::json::value, std::string> tail_lines_param(const std::optional<boost::json::value>& lines);

BodyPlan plan_get_document(const PathArg& a);
BodyPlan plan_put_document(const PathContentForce& a);
BodyPlan plan_create_document(const PathContentCreate& a);
BodyPlan plan_append_document(const PathContentForce& a);
BodyPlan plan_append_if_not_contains(const PathMarkerContent& a);
BodyPlan plan_say_document(const SayArg& a);
BodyPlan plan_list_directory(const ListDirectoryArg& a);
BodyPlan plan_search(const SearchArg& a);
BodyPlan plan_create_directory(const CreateDirectoryArg& a);
BodyPlan plan_describe(const DescribeArg& a);
BodyPlan plan_document_exists(const PathArg& a);
BodyPlan plan_stat(const PathArg& a);
BodyPlan plan_wc(const PathArg& a);
BodyPlan plan_head(const HeadArg& a);
BodyPlan plan_tail(const TailArg& a);
BodyPlan plan_slice(const SliceArg& a);
BodyPlan plan_grep(const GrepArg& a);
BodyPlan plan_wait(const PathArg& a);
BodyPlan plan_whoami(const Empty& a);
BodyPlan plan_acl_list(const Empty& a);
BodyPlan plan_acl_get(const AclNameArg& a);
BodyPlan plan_acl_put(const AclPutArg& a);
BodyPlan plan_acl_destroy(const AclNameArg& a);
BodyPlan plan_psk_list(const Empty& a);
BodyPlan plan_psk_create(const PskCreateArg& a);
BodyPlan plan_psk_destroy(const PskDestroyArg& a);
BodyPlan plan_delete_document(const PathArg& a);
BodyPlan plan_delete_directory(const DeleteDirectoryArg& a);
BodyPlan plan_rename_document(const RenameDocumentArg& a);
BodyPlan plan_rename_directory(const RenameDirectoryArg& a);
BodyPlan plan_move_document(const MoveDocumentArg& a);
BodyPlan plan_move_directory(const MoveDirectoryArg& a);
BodyPlan plan_reindex(const ReindexArg& a);

// The text tools.
std::string help_body();
std::string server_help_body(const McpServer& server);
std::string methods_body(const McpServer& server);

}  // namespace quillstone_server::mcp
