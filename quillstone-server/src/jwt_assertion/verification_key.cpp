/*
 * Turns one JWK object into a VerificationKey and checks JWS signatures with it through OpenSSL
 * EVP. from_jwk reads `kty` and hands off to a per-type importer (rsa_key, ec_key or okp_key),
 * each of which decodes the base64url members and builds an EVP_PKEY; oct keys instead keep their
 * raw `k` bytes. The resulting key carries a Family tag, the curve name for EC and the optional
 * kid. verify first maps the requested algorithm to a family and rejects a mismatch. It then
 * either recomputes an HMAC and compares it, or runs one EVP_DigestVerify with the digest that
 * digest_for chooses, after converting ES signatures from r || s to DER.
 */
#include "quillstone-server/src/jwt_assertion/verification_key.hpp"

#include <array>

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "quillstone-server/src/jwt_assertion/base64url.hpp"

namespace quillstone_server::jwt {
namespace {

struct AlgorithmInfo {
  JwtAlgorithm alg;
  std::string_view name;
};

// This name table is shared by parse_jwt_algorithm and jwt_algorithm_name; names match
// case-sensitively, so "hs256" or "none" finds no entry.
constexpr std::array<AlgorithmInfo, 12> kAlgorithms{{
    {JwtAlgorithm::HS256, "HS256"}, {JwtAlgorithm::HS384, "HS384"},
    {JwtAlgorithm::HS512, "HS512"}, {JwtAlgorithm::ES256, "ES256"},
    {JwtAlgorithm::ES384, "ES384"}, {JwtAlgorithm::RS256, "RS256"},
    {JwtAlgorithm::RS384, "RS384"}, {JwtAlgorithm::RS512, "RS512"},
    {JwtAlgorithm::PS256, "PS256"}, {JwtAlgorithm::PS384, "PS384"},
    {JwtAlgorithm::PS512, "PS512"}, {JwtAlgorithm::EdDSA, "EdDSA"},
}};

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)>;

// OpenSSL queues an error record per failed call on the calling thread; a refused key or
// signature is an expected outcome here, so the queue is emptied on the way out.
struct ErrorQueueReset {
  // Declared as the first local in from_jwk and verify, so it runs on every return path, the early
  // error returns included.
  ~ErrorQueueReset() { ERR_clear_error(); }
};

// Copies out the named member's string value; an absent member and a non-string member give
// different error texts, each naming the member.
tl::expected<std::string, std::string> member_text(const boost::json::object& jwk,
                                                   std::string_view name) {
  const auto* value = jwk.if_contains(name);
  if (value == nullptr) return tl::unexpected("missing member `" + std::string(name) + "`");
  if (!value->is_string()) {
    return tl::unexpected("member `" + std::string(name) + "` must be a string");
  }
  return std::string(value->get_string());
}

// A base64url member of the JWK, decoded.
tl::expected<std::string, std::string> member_bytes(const boost::json::object& jwk,
                                                    std::string_view name) {
  auto text = member_text(jwk, name);
  if (!text) return text;
  auto bytes = base64url_decode(*text);
  if (!bytes) return tl::unexpected("member `" + std::string(name) + "` is not valid base64url");
  // A member that decodes to zero bytes is refused, so later code never builds a number or a key
  // from an empty buffer; e.g. `"e": ""` yields "member `e` is empty".
  if (bytes->empty()) return tl::unexpected("member `" + std::string(name) + "` is empty");
  return *bytes;
}

// Reads the bytes as an unsigned big-endian integer, which is how JWK `n` and `e` are encoded;
// e.g. the three bytes 01 00 01 give 65537. On allocation failure the result is null, and rsa_key
// checks for that.
BnPtr to_bignum(const std::string& bytes) {
  return BnPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<int>(bytes.size()), nullptr),
               &BN_free);
}

// Imports public-key parameters into a fresh EVP_PKEY of the named OpenSSL type ("RSA" or "EC"
// here) in the default library context. The caller keeps ownership of `params`, and the returned
// PkeyPtr owns the key.
tl::expected<PkeyPtr, std::string> pkey_from_params(const char* type, OSSL_PARAM* params) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) {
    return tl::unexpected(std::string("cannot set up ") + type + " key import");
  }
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) <= 0 || raw == nullptr) {
    return tl::unexpected(std::string("key components do not form a valid ") + type +
                          " public key");
  }
  return PkeyPtr(raw, &EVP_PKEY_free);
}

tl::expected<PkeyPtr, std::string> rsa_key(const boost::json::object& jwk) {
  auto n = member_bytes(jwk, "n");
  if (!n) return tl::unexpected(n.error());
  auto e = member_bytes(jwk, "e");
  if (!e) return tl::unexpected(e.error());
  auto bn_n = to_bignum(*n);
  auto bn_e = to_bignum(*e);
  ParamBldPtr bld(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
  // Every null allocation and every failed push ends in the same error text, so the message does
  // not say which step failed.
  if (!bn_n || !bn_e || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get())) {
    return tl::unexpected(std::string("cannot build RSA key parameters"));
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()), &OSSL_PARAM_free);
  if (!params) return tl::unexpected(std::string("cannot build RSA key parameters"));
  return pkey_from_params("RSA", params.get());
}

// On success this also writes the JWK curve name into `curve`, which verify later uses to pair
// ES256 with P-256; on any failure `curve` is left unchanged.
tl::expected<PkeyPtr, std::string> ec_key(const boost::json::object& jwk, std::string& curve) {
  auto crv = member_text(jwk, "crv");
  if (!crv) return tl::unexpected(crv.error());
  std::size_t size = 0;
  const char* group = nullptr;
  // `size` is the byte width of each coordinate and `group` is the OpenSSL group name; e.g. P-384
  // needs 48-byte x and y.
  if (*crv == "P-256") {
    size = 32;
    group = "prime256v1";
  } else if (*crv == "P-384") {
    size = 48;
    group = "secp384r1";
  } else {
    return tl::unexpected("unsupported EC curve `" + *crv + "`");
  }
  auto x = member_bytes(jwk, "x");
  if (!x) return tl::unexpected(x.error());
  auto y = member_bytes(jwk, "y");
  if (!y) return tl::unexpected(y.error());
  // Each coordinate must be exactly the field width, with its leading zero bytes kept; a 31-byte x
  // for P-256 is refused rather than padded.
  if (x->size() != size || y->size() != size) {
    return tl::unexpected("EC coordinates have the wrong length for " + *crv);
  }
  // Uncompressed point encoding: one prefix byte, then x, then y, which makes 65 bytes for P-256
  // and 97 for P-384.
  std::string point = "\x04" + *x + *y;
  ParamBldPtr bld(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
  if (!bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size())) {
    return tl::unexpected(std::string("cannot build EC key parameters"));
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()), &OSSL_PARAM_free);
  if (!params) return tl::unexpected(std::string("cannot build EC key parameters"));
  auto key = pkey_from_params("EC", params.get());
  if (!key) return key;
  // The import takes the point as given; a point off the curve must not become a key.
  PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key->get(), nullptr), &EVP_PKEY_CTX_free);
  if (!check || EVP_PKEY_public_check(check.get()) <= 0) {
    return tl::unexpected("EC point is not on curve " + *crv);
  }
  // Set only after the on-curve check, so a rejected key never leaves a curve name behind.
  curve = *crv;
  return key;
}

// Ed25519 is the only OKP curve accepted; the raw 32-byte `x` goes straight to OpenSSL without a
// parameter builder.
tl::expected<PkeyPtr, std::string> okp_key(const boost::json::object& jwk) {
  auto crv = member_text(jwk, "crv");
  if (!crv) return tl::unexpected(crv.error());
  if (*crv != "Ed25519") return tl::unexpected("unsupported OKP curve `" + *crv + "`");
  auto x = member_bytes(jwk, "x");
  if (!x) return tl::unexpected(x.error());
  if (x->size() != 32) return tl::unexpected(std::string("Ed25519 key must be 32 bytes"));
  EVP_PKEY* raw = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(x->data()), x->size());
  if (raw == nullptr) return tl::unexpected(std::string("invalid Ed25519 public key"));
  return PkeyPtr(raw, &EVP_PKEY_free);
}

// Picks the hash for each algorithm. EdDSA gets null because Ed25519 verification through
// EVP_DigestVerifyInit takes no separate digest.
const EVP_MD* digest_for(JwtAlgorithm alg) {
  switch (alg) {
    case JwtAlgorithm::HS256:
    case JwtAlgorithm::ES256:
    case JwtAlgorithm::RS256:
    case JwtAlgorithm::PS256:
      return EVP_sha256();
    case JwtAlgorithm::HS384:
    case JwtAlgorithm::ES384:
    case JwtAlgorithm::RS384:
    case JwtAlgorithm::PS384:
      return EVP_sha384();
    case JwtAlgorithm::HS512:
    case JwtAlgorithm::RS512:
    case JwtAlgorithm::PS512:
      return EVP_sha512();
    case JwtAlgorithm::EdDSA:
      return nullptr;
  }
  return nullptr;
}

// Gives the key family each algorithm requires; the default arm covers RS* and PS*, so both RSA
// paddings accept the same RSA key.
VerificationKey::Family family_for(JwtAlgorithm alg) {
  switch (alg) {
    case JwtAlgorithm::HS256:
    case JwtAlgorithm::HS384:
    case JwtAlgorithm::HS512:
      return VerificationKey::Family::Hmac;
    case JwtAlgorithm::ES256:
    case JwtAlgorithm::ES384:
      return VerificationKey::Family::Ec;
    case JwtAlgorithm::EdDSA:
      return VerificationKey::Family::Okp;
    default:
      return VerificationKey::Family::Rsa;
  }
}

// JWS carries ECDSA signatures as the fixed-width concatenation r || s; OpenSSL wants DER.
tl::expected<std::string, std::string> ecdsa_raw_to_der(std::string_view raw, std::size_t half) {
  // `half` is the coordinate width of the key's curve; e.g. ES256 needs exactly 64 bytes, the
  // first 32 read as r and the last 32 as s.
  if (raw.size() != 2 * half) return tl::unexpected(std::string("ECDSA signature has the wrong length"));
  EcdsaSigPtr sig(ECDSA_SIG_new(), &ECDSA_SIG_free);
  BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(half), nullptr);
  BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data() + half), static_cast<int>(half), nullptr);
  // After a successful ECDSA_SIG_set0 the signature object owns r and s; the error branch frees
  // them itself because no owner took them, and BN_free ignores null.
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return tl::unexpected(std::string("cannot decode ECDSA signature"));
  }
  unsigned char* der = nullptr;
  const int len = i2d_ECDSA_SIG(sig.get(), &der);
  if (len <= 0) return tl::unexpected(std::string("cannot encode ECDSA signature"));
  // i2d allocated `der` with OpenSSL's allocator, so its bytes are copied into a std::string and
  // the buffer is released with OPENSSL_free.
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

}  // namespace

// Scans kAlgorithms in order with an exact, case-sensitive comparison.
std::optional<JwtAlgorithm> parse_jwt_algorithm(std::string_view name) {
  for (const auto& info : kAlgorithms) {
    if (info.name == name) return info.alg;
  }
  return std::nullopt;
}

// Reverse lookup used in error texts; it returns "unknown" only for a value missing from the
// table.
std::string_view jwt_algorithm_name(JwtAlgorithm alg) {
  for (const auto& info : kAlgorithms) {
    if (info.alg == alg) return info.name;
  }
  return "unknown";
}

tl::expected<VerificationKey, std::string> VerificationKey::from_jwk(
    const boost::json::object& jwk) {
  ErrorQueueReset reset;
  VerificationKey key;
  // `kid` is optional, but when present it must be a string. It is checked before `kty`, so a bad
  // kid fails even an otherwise valid key.
  if (const auto* kid = jwk.if_contains("kid")) {
    if (!kid->is_string()) return tl::unexpected(std::string("member `kid` must be a string"));
    key.kid_ = std::string(kid->get_string());
  }
  auto kty = member_text(jwk, "kty");
  if (!kty) return tl::unexpected(kty.error());
  // Placeholder error: every branch below either assigns a result or returns, so this empty text
  // never reaches the caller.
  tl::expected<PkeyPtr, std::string> pkey = tl::unexpected(std::string());
  if (*kty == "RSA") {
    key.family_ = Family::Rsa;
    pkey = rsa_key(jwk);
  } else if (*kty == "EC") {
    key.family_ = Family::Ec;
    pkey = ec_key(jwk, key.curve_);
  } else if (*kty == "OKP") {
    key.family_ = Family::Okp;
    pkey = okp_key(jwk);
  } else if (*kty == "oct") {
    key.family_ = Family::Hmac;
    auto k = member_bytes(jwk, "k");
    if (!k) return tl::unexpected(k.error());
    key.secret_ = std::move(*k);
    return key;
  } else {
    return tl::unexpected("unsupported key type `" + *kty + "`");
  }
  if (!pkey) return tl::unexpected(pkey.error());
  // The key moves from the unique_ptr into a shared_ptr with the same deleter, so copies of this
  // VerificationKey share one EVP_PKEY.
  key.pkey_ = std::shared_ptr<EVP_PKEY>(pkey->release(), &EVP_PKEY_free);
  return key;
}

tl::expected<void, std::string> VerificationKey::verify(JwtAlgorithm alg,
                                                        std::string_view signing_input,
                                                        std::string_view signature) const {
  ErrorQueueReset reset;
  // The family check comes first: e.g. HS256 against an RSA key fails here, before any digest or
  // MAC work is done.
  if (family_for(alg) != family_) {
    return tl::unexpected("algorithm " + std::string(jwt_algorithm_name(alg)) +
                          " does not fit the key type");
  }
  const EVP_MD* md = digest_for(alg);
  if (family_ == Family::Hmac) {
    // The MAC is recomputed over the signing input. The signature must have exactly the digest
    // length (32 bytes for HS256, 64 for HS512), and CRYPTO_memcmp takes the same time wherever
    // the bytes differ.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    if (HMAC(md, secret_.data(), static_cast<int>(secret_.size()),
             reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(),
             mac, &mac_len) == nullptr) {
      return tl::unexpected(std::string("HMAC computation failed"));
    }
    if (signature.size() != mac_len || CRYPTO_memcmp(mac, signature.data(), mac_len) != 0) {
      return tl::unexpected(std::string("InvalidSignature"));
    }
    return {};
  }

  std::string der;
  std::string_view sig = signature;
  if (family_ == Family::Ec) {
    // The key's curve decides which ES algorithm fits: ES256 only with P-256, and ES384 only with
    // P-384.
    const bool p256 = curve_ == "P-256";
    if ((alg == JwtAlgorithm::ES256) != p256) {
      return tl::unexpected("algorithm " + std::string(jwt_algorithm_name(alg)) +
                            " does not fit curve " + curve_);
    }
    // `der` lives until after EVP_DigestVerify below, so `sig` may view its bytes.
    auto converted = ecdsa_raw_to_der(signature, p256 ? 32 : 48);
    if (!converted) return tl::unexpected(converted.error());
    der = std::move(*converted);
    sig = der;
  }

  MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  // pctx is owned by ctx and freed with it; it is needed only to set the RSA-PSS options. For
  // EdDSA, md is null.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, pkey_.get()) != 1) {
    return tl::unexpected(std::string("cannot set up signature check"));
  }
  // RS* keep OpenSSL's default PKCS#1 v1.5 padding. PS* switch to PSS with a salt as long as the
  // digest, e.g. 32 bytes for PS256.
  if (alg == JwtAlgorithm::PS256 || alg == JwtAlgorithm::PS384 || alg == JwtAlgorithm::PS512) {
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1) {
      return tl::unexpected(std::string("cannot set up RSA-PSS check"));
    }
  }
  const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                                  sig.size(),
                                  reinterpret_cast<const unsigned char*>(signing_input.data()),
                                  signing_input.size());
  // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and a negative value for other errors;
  // every result other than 1 is reported as InvalidSignature.
  if (ok != 1) return tl::unexpected(std::string("InvalidSignature"));
  return {};
}

}  // namespace quillstone_server::jwt
