// Test support: keys made in the test with OpenSSL, their public JWKs, and signed JWTs
// (compact JWS) to present to the server. For tests only.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quillstone-server/src/jwt_assertion/base64url.hpp"

namespace quillstone_server::testing {

// Current time in whole seconds since the Unix epoch, for building iat, nbf and exp claims.
inline std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A key for signing test tokens. Copies share the same OpenSSL key through pkey_. HMAC keys hold
// only secret_.
class TestKey {
 public:
  enum class Type { Rsa, Ec256, Ed25519, Hmac };

  // Each factory throws through the private constructor when OpenSSL returns no key.
  static TestKey rsa() { return TestKey(Type::Rsa, EVP_RSA_gen(2048)); }
  static TestKey ec256() { return TestKey(Type::Ec256, EVP_EC_gen("P-256")); }
  static TestKey ed25519() { return TestKey(Type::Ed25519, EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")); }
  static TestKey hmac(std::string secret) {
    TestKey key(Type::Hmac, nullptr);
    key.secret_ = std::move(secret);
    return key;
  }

  // The public JWK as JSON text, with a "kid" when given.
  std::string jwk(std::optional<std::string> kid = std::nullopt) const {
    using jwt::base64url_encode;
    std::string out = "{";
    if (kid) out += "\"kid\":\"" + *kid + "\",";
    switch (type_) {
      case Type::Rsa:
        // n and e are written as minimal big-endian bytes with no leading zeros, then
        // base64url-encoded; for example, e = 65537 gives the bytes 01 00 01, which encode to
        // "AQAB".
        out += "\"kty\":\"RSA\",\"n\":\"" + base64url_encode(bn_param(OSSL_PKEY_PARAM_RSA_N)) + "\",\"e\":\"" +
               base64url_encode(bn_param(OSSL_PKEY_PARAM_RSA_E)) + "\"";
        break;
      case Type::Ec256: {
        unsigned char point[133];
        std::size_t len = 0;
        // A P-256 public key comes out as a 65-byte uncompressed point: one prefix byte, then 32
        // bytes of x and 32 bytes of y. The buffer has room to spare.
        EVP_PKEY_get_octet_string_param(pkey_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
        if (len != 65) throw std::runtime_error("unexpected EC point length");
        std::string p(reinterpret_cast<char*>(point), len);
        // substr(1, 32) skips the prefix byte to take x, and substr(33, 32) takes y.
        out += "\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"" + base64url_encode(p.substr(1, 32)) + "\",\"y\":\"" +
               base64url_encode(p.substr(33, 32)) + "\"";
        break;
      }
      case Type::Ed25519: {
        unsigned char raw[32];
        std::size_t len = sizeof raw;
        // An Ed25519 public key is its 32 raw bytes, placed directly in x.
        EVP_PKEY_get_raw_public_key(pkey_.get(), raw, &len);
        out += "\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"" +
               base64url_encode(std::string_view(reinterpret_cast<char*>(raw), len)) + "\"";
        break;
      }
      case Type::Hmac:
        // A symmetric JWK carries the secret itself in k.
        out += "\"kty\":\"oct\",\"k\":\"" + base64url_encode(secret_) + "\"";
        break;
    }
    return out + "}";
  }

  // A signed token: header {"alg", "kid"?, "typ":"JWT"} and the payload JSON as given.
  std::string token(std::string_view alg, std::string_view payload_json,
                    std::optional<std::string> kid = std::nullopt) const {
    using jwt::base64url_encode;
    std::string header = "{\"alg\":\"" + std::string(alg) + "\"";
    if (kid) header += ",\"kid\":\"" + *kid + "\"";
    header += ",\"typ\":\"JWT\"}";
    // The signing input is the base64url header and the base64url payload joined by a dot. The
    // signature is encoded the same way and appended after a second dot.
    const std::string input = base64url_encode(header) + "." + base64url_encode(payload_json);
    return input + "." + base64url_encode(sign(alg, input));
  }

  // Signs with a digest chosen from the last three characters of alg, for example RS384 gives
  // SHA-384. An alg with none of those suffixes, such as EdDSA, leaves md null.
  std::string sign(std::string_view alg, std::string_view input) const {
    const EVP_MD* md = nullptr;
    if (alg.ends_with("256")) md = EVP_sha256();
    if (alg.ends_with("384")) md = EVP_sha384();
    if (alg.ends_with("512")) md = EVP_sha512();
    if (type_ == Type::Hmac) {
      unsigned char mac[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      HMAC(md, secret_.data(), static_cast<int>(secret_.size()), reinterpret_cast<const unsigned char*>(input.data()),
           input.size(), mac, &len);
      return std::string(reinterpret_cast<char*>(mac), len);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    // Ed25519 must be given a null digest, since it hashes the input itself.
    if (EVP_DigestSignInit(ctx.get(), &pctx, type_ == Type::Ed25519 ? nullptr : md, nullptr, pkey_.get()) != 1) {
      throw std::runtime_error("sign init failed");
    }
    if (alg.starts_with("PS")) {
      // PS algorithms use PSS padding with the salt length equal to the digest length.
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
    }
    std::size_t len = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    // The first call only reports the largest signature size. The second call signs, and its
    // length can be shorter; ECDSA DER length varies, so sig is resized afterwards.
    EVP_DigestSign(ctx.get(), nullptr, &len, data, input.size());
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, data, input.size()) != 1) {
      throw std::runtime_error("sign failed");
    }
    sig.resize(len);
    // Only ECDSA needs conversion, because RSA and Ed25519 signatures already have the form JWS
    // uses.
    if (type_ != Type::Ec256) return sig;
    // DER (SEQUENCE of r and s) to the fixed-width r || s of JWS.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(sig.data());
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
    std::string raw(64, '\0');
    // r and s are each left-padded with zeros to 32 bytes, giving a fixed 64-byte signature.
    BN_bn2binpad(ECDSA_SIG_get0_r(parsed), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(parsed), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    ECDSA_SIG_free(parsed);
    return raw;
  }

 private:
  // The shared_ptr deleter frees the key. An HMAC key passes null, and null is rejected for every
  // other type.
  TestKey(Type type, EVP_PKEY* pkey) : type_(type), pkey_(pkey, &EVP_PKEY_free) {
    if (type != Type::Hmac && pkey == nullptr) throw std::runtime_error("key generation failed");
  }

  // Reads a big-number parameter of the key as unsigned big-endian bytes and frees the temporary
  // BIGNUM.
  std::string bn_param(const char* name) const {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(pkey_.get(), name, &bn);
    std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
    BN_free(bn);
    return out;
  }

  Type type_;
  std::shared_ptr<EVP_PKEY> pkey_;
  std::string secret_;
};

// {"keys":[...]} of the given JWK texts.
inline std::string jwk_set_json(std::initializer_list<std::string> jwks) {
  // The JWK texts are joined with commas exactly as given. An empty list gives {"keys":[]}.
  std::string out = "{\"keys\":[";
  bool first = true;
  for (const auto& jwk : jwks) {
    if (!first) out += ",";
    out += jwk;
    first = false;
  }
  return out + "]}";
}

}  // namespace quillstone_server::testing
