/*
 * Maps a failed call to a JSON-RPC code and message. rpc_error_reply handles the unknown-method
 * case first. Otherwise it takes the code from the store error's kind and the message from
 * rpc_error_message.
 */
#include "quillstone-server/src/web/rpc_error.hpp"

namespace quillstone_server::web {

using quillstone::StoreErrorKind;

std::string RpcError::to_string() const {
  if (unknown_method) return "unknown method: " + method;
  return error.to_string();
}

std::int32_t rpc_error_code(StoreErrorKind kind) {
  // A kind without a case here falls out of the switch to the -32603 below it.
  switch (kind) {
    case StoreErrorKind::Duplicate: return -32002;
    case StoreErrorKind::RevisionMismatch: return -32003;
    case StoreErrorKind::Unauthorized: return -32001;
    case StoreErrorKind::Forbidden: return -32004;
    case StoreErrorKind::NotEmpty:
    case StoreErrorKind::InvalidInput: return -32602;
    case StoreErrorKind::NotFound:
    case StoreErrorKind::Sql:
    case StoreErrorKind::Search:
    case StoreErrorKind::Io: return -32603;
  }
  return -32603;
}

std::string rpc_error_message(const quillstone::StoreError& error) {
  // These four kinds keep their bare message; every other kind uses to_string, e.g. "not found:
  // ..." for NotFound.
  switch (error.kind) {
    case StoreErrorKind::Unauthorized:
    case StoreErrorKind::Forbidden:
    case StoreErrorKind::NotEmpty:
    case StoreErrorKind::InvalidInput: return error.message;
    default: return error.to_string();
  }
}

std::pair<std::int32_t, std::string> rpc_error_reply(const RpcError& error) {
  // An unknown method always gets -32601 and "unknown method: NAME", whatever `error` holds.
  if (error.unknown_method) return {kRpcMethodNotFound, error.to_string()};
  return {rpc_error_code(error.error.kind), rpc_error_message(error.error)};
}

}  // namespace quillstone_server::web
