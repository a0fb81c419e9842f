// Base64url (RFC 4648 section 5) without padding, as JOSE uses it for token parts and JWK
// members. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillstone_server::jwt {

// Decodes unpadded base64url. Refuses padding, characters outside the alphabet and a length
// that leaves a lone sextet (length % 4 == 1) or non-zero unused trailing bits.
std::optional<std::string> base64url_decode(std::string_view text);

// Encodes bytes as unpadded base64url.
std::string base64url_encode(std::string_view bytes);

}  // namespace quillstone_server::jwt
