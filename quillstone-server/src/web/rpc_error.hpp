// The error of one JSON-RPC method call and its mapping to JSON-RPC error codes.
//
// A call fails with a StoreError (parameter errors are InvalidInput, denials Forbidden,
// store failures their own kinds) or with the dispatcher's own unknown-method error.
// Codes: Duplicate -32002, RevisionMismatch -32003, Unauthorized -32001, Forbidden -32004,
// NotEmpty and InvalidInput -32602, NotFound, Sql, Search and Io -32603, an unknown method
// -32601. The reply's message is the bare message for Unauthorized, Forbidden, NotEmpty,
// InvalidInput and the unknown method, the text form ("not found: ...") for the rest.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "quillstone/src/store_error.hpp"

namespace quillstone_server::web {

inline constexpr std::int32_t kRpcParseError = -32700;
inline constexpr std::int32_t kRpcInvalidRequest = -32600;
inline constexpr std::int32_t kRpcMethodNotFound = -32601;

struct RpcError {
  bool unknown_method = false;
  quillstone::StoreError error;  // meaningful unless unknown_method
  std::string method;            // the unknown method's name

  static RpcError store(quillstone::StoreError e) { return RpcError{false, std::move(e), {}}; }
  static RpcError unknown(std::string name) { return RpcError{true, {}, std::move(name)}; }

  // "unknown method: NAME", or the store error's text form.
  std::string to_string() const;
};

using RpcResult = tl::expected<boost::json::value, RpcError>;

// The JSON-RPC code of a store error kind.
std::int32_t rpc_error_code(quillstone::StoreErrorKind kind);
// The message a reply carries for a store error (bare or text form by kind).
std::string rpc_error_message(const quillstone::StoreError& error);
// Code and message of a call error.
std::pair<std::int32_t, std::string> rpc_error_reply(const RpcError& error);

}  // namespace quillstone_server::web
