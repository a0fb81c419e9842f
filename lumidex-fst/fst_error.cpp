/*
 * Builds errors through factories that fill only the fields of their kind, and turns them into
 * display text (`message`) or the debugging form (`debug`).
 */
#include "lumidex-fst/fst_error.hpp"

#include "lumidex-fst/utf8.hpp"

namespace lumidex::fst {

std::string key_display(Bytes key) {
  // Valid UTF-8 is shown as text; anything else as decimal byte values, e.g. bytes 104 and 255
  // give "[104, 255]".
  if (is_valid_utf8(key)) return std::string(common::as_string_view(key));
  std::string out = "[";
  for (std::size_t i = 0; i < key.size(); ++i) {
    // The separator goes before every value but the first.
    if (i) out += ", ";
    out += std::to_string(key[i]);
  }
  out += "]";
  return out;
}

FstError FstError::from_io(common::IoError e) {
  FstError err;
  err.kind = FstErrorKind::Io;
  // The I/O error is moved in, and its own display text becomes the message.
  err.io = std::move(e);
  return err;
}

FstError FstError::wrong_version(std::uint64_t expected, std::uint64_t found) {
  FstError err;
  err.kind = FstErrorKind::WrongVersion;
  err.expected = expected;
  err.found = found;
  return err;
}

FstError FstError::format() {
  FstError err;
  err.kind = FstErrorKind::Format;
  return err;
}

FstError FstError::duplicate_key(Bytes key) {
  FstError err;
  err.kind = FstErrorKind::DuplicateKey;
  // The key bytes are copied, so the error does not depend on the caller's buffer.
  err.key.assign(key.begin(), key.end());
  return err;
}

FstError FstError::out_of_order(Bytes previous, Bytes key) {
  FstError err;
  err.kind = FstErrorKind::OutOfOrder;
  // Both keys are copied; the message shows the new key first, then the previous one.
  err.previous.assign(previous.begin(), previous.end());
  err.key.assign(key.begin(), key.end());
  return err;
}

FstError FstError::corrupted(std::string detail) {
  FstError err;
  err.kind = FstErrorKind::Corrupted;
  err.detail = std::move(detail);
  return err;
}

std::string FstError::message() const {
  switch (kind) {
    case FstErrorKind::Io:
      return io.display();
    case FstErrorKind::WrongVersion:
      return "Error opening FST: expected API version " + std::to_string(expected) +
             ", got API version " + std::to_string(found) +
             ".\n"
             "The data you are opening is either not an FST at all, or it was\n"
             "written by a different version of the FST library than the one\n"
             "reading it. Either switch to the library version that wrote it, or\n"
             "build the FST again with this version.";
    case FstErrorKind::Format:
      return "Error opening FST: An unknown error occurred. This usually means you're trying\n"
             "to read data that isn't actually an encoded FST.";
    case FstErrorKind::DuplicateKey:
      return "Error inserting duplicate key: " + key_display(key) + ".";
    case FstErrorKind::OutOfOrder:
      return "Error inserting out-of-order key: " + key_display(key) +
             ". (Previous key was " + key_display(previous) +
             ".) Keys must be\ninserted in lexicographic order.";
    case FstErrorKind::Corrupted:
      return "FST data corruption: " + detail;
  }
  // Each of the six kinds returns inside the switch, so this is reached only for a value outside
  // the enumeration.
  return {};
}

std::string FstError::debug() const {
  // An Io error becomes "Io(" plus the I/O error's display text plus ")"; every other kind is
  // wrapped in "Fst(...)".
  return (kind == FstErrorKind::Io ? "Io(" : "Fst(") + message() + ")";
}

}  // namespace lumidex::fst
