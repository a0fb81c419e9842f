// Errors of the transducer format and builder: a failing byte sink or source (`Io`), the four
// refusals of the format and builder, and `Corrupted` for node bytes that do not form a valid
// transducer while reading. Plain data; copy and share freely between threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lumidex-common/bytes.hpp"
#include "lumidex-common/io_error.hpp"

namespace lumidex::fst {

using common::Bytes;
using common::ByteVec;

enum class FstErrorKind { Io, WrongVersion, Format, DuplicateKey, OutOfOrder, Corrupted };

struct FstError {
  FstErrorKind kind = FstErrorKind::Format;
  common::IoError io;           // Io
  std::uint64_t expected = 0;   // WrongVersion
  std::uint64_t found = 0;      // WrongVersion
  ByteVec key;                  // DuplicateKey, OutOfOrder (the new key)
  ByteVec previous;             // OutOfOrder
  std::string detail;           // Corrupted

  static FstError from_io(common::IoError e);
  static FstError wrong_version(std::uint64_t expected, std::uint64_t found);
  static FstError format();
  static FstError duplicate_key(Bytes key);
  static FstError out_of_order(Bytes previous, Bytes key);
  static FstError corrupted(std::string detail);

  // The display text.
  std::string message() const;
  // The debugging form: the outer variant, "Fst" or "Io", with the message.
  std::string debug() const;
};

// A key as shown in messages: its text when the bytes are UTF-8, else "[104, 255]".
std::string key_display(Bytes key);

}  // namespace lumidex::fst
