// Error values of the search engine: the per-operation error enums of the directory layer
// and `EngineError`, the error of every engine operation, with their fixed texts.
// Plain data (I/O errors are shared, immutable); copy and share freely between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "lumidex-common/io_error.hpp"

namespace lumidex::common {

using SharedIoError = std::shared_ptr<const IoError>;

inline SharedIoError share(IoError e) { return std::make_shared<const IoError>(std::move(e)); }

// The version record that every managed file's footer carries.
struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::uint32_t index_format_version = 0;
  bool operator==(const Version&) const = default;
};

// The version of this build: 0.22.1, index format 6.
const Version& library_version();
// Whether this build reads files of the given index format (4, 5 and 6).
bool is_supported_index_format(std::uint32_t index_format_version);

// Why a file is refused by this build.
struct FormatIncompatibility {
  enum class Kind { IndexFormatMismatch, CompressionMismatch };
  Kind kind = Kind::IndexFormatMismatch;
  Version library_version;
  Version index_version;
  std::string library_compression;
  std::string index_compression;

  static FormatIncompatibility index_format_mismatch(Version library, Version index);
  static FormatIncompatibility compression_mismatch(std::string library, std::string index);
  // Display text, which is also the debug form.
  std::string text() const;
};

struct OpenDirectoryError {
  enum class Kind { DoesNotExist, NotADirectory, IoError };
  Kind kind = Kind::DoesNotExist;
  std::string path;
  SharedIoError io_error;  // set for IoError

  static OpenDirectoryError does_not_exist(std::string path);
  static OpenDirectoryError not_a_directory(std::string path);
  static OpenDirectoryError io(IoError error, std::string path);
  std::string debug() const;
};

struct OpenReadError {
  enum class Kind { FileDoesNotExist, IoError, IncompatibleIndex };
  Kind kind = Kind::FileDoesNotExist;
  std::string path;
  SharedIoError io_error;                      // set for IoError
  std::optional<FormatIncompatibility> incompatibility;  // set for IncompatibleIndex

  static OpenReadError file_does_not_exist(std::string path);
  static OpenReadError io(IoError error, std::string path);
  static OpenReadError incompatible_index(FormatIncompatibility why);
  std::string debug() const;
};

struct OpenWriteError {
  enum class Kind { FileAlreadyExists, IoError };
  Kind kind = Kind::FileAlreadyExists;
  std::string path;
  SharedIoError io_error;

  static OpenWriteError file_already_exists(std::string path);
  static OpenWriteError io(IoError error, std::string path);
  std::string debug() const;
};

struct DeleteError {
  enum class Kind { FileDoesNotExist, IoError };
  Kind kind = Kind::FileDoesNotExist;
  std::string path;
  SharedIoError io_error;

  static DeleteError file_does_not_exist(std::string path);
  static DeleteError io(IoError error, std::string path);
  std::string debug() const;
};

struct LockFailure {
  enum class Kind { LockBusy, IoError };
  Kind kind = Kind::LockBusy;
  SharedIoError io_error;

  static LockFailure lock_busy();
  static LockFailure io(IoError error);
  std::string debug() const;
};

struct DataCorruption {
  std::optional<std::string> filepath;
  std::string comment;

  static DataCorruption comment_only(std::string comment);
  static DataCorruption in_file(std::string filepath, std::string comment);
  // "Data corruption (in file `\"path\"`): comment."
  std::string debug() const;
};

enum class EngineErrorKind {
  AggregationError,
  OpenDirectoryError,
  OpenReadError,
  OpenWriteError,
  IndexAlreadyExists,
  LockFailure,
  IoError,
  DataCorruption,
  Poisoned,
  FieldNotFound,
  InvalidArgument,
  ErrorInThread,
  IndexBuilderMissingArgument,
  SchemaError,
  SystemError,
  IncompatibleIndex,
  InternalError,
  DeserializeError,
};

class EngineError {
 public:
  // The payload's display text becomes the error's text.
  static EngineError aggregation(std::string display_text);
  static EngineError open_directory(OpenDirectoryError e);
  static EngineError open_read(OpenReadError e);
  static EngineError open_write(OpenWriteError e);
  static EngineError index_already_exists();
  static EngineError lock_failure(LockFailure e, std::optional<std::string> text);
  static EngineError io(IoError e);
  static EngineError io(SharedIoError e);
  static EngineError data_corruption(DataCorruption e);
  static EngineError poisoned();
  static EngineError field_not_found(std::string field);
  static EngineError invalid_argument(std::string text);
  static EngineError error_in_thread(std::string text);
  static EngineError index_builder_missing_argument(std::string text);
  static EngineError schema_error(std::string text);
  static EngineError system_error(std::string text);
  static EngineError incompatible_index(FormatIncompatibility why);
  static EngineError internal_error(std::string text);
  // The payload's display text (a document deserialisation error).
  static EngineError deserialize(std::string display_text);

  // Shorthand for DataCorruption without a file.
  static EngineError corrupted(std::string comment);

  EngineErrorKind kind() const { return kind_; }
  // The fixed display text of the error.
  std::string to_string() const;

  // Payload access; null when the error is of another kind.
  const OpenDirectoryError* as_open_directory() const { return std::get_if<OpenDirectoryError>(&payload_); }
  const OpenReadError* as_open_read() const { return std::get_if<OpenReadError>(&payload_); }
  const OpenWriteError* as_open_write() const { return std::get_if<OpenWriteError>(&payload_); }
  const LockFailure* as_lock_failure() const { return std::get_if<LockFailure>(&payload_); }
  const DataCorruption* as_data_corruption() const { return std::get_if<DataCorruption>(&payload_); }
  const FormatIncompatibility* as_incompatibility() const {
    return std::get_if<FormatIncompatibility>(&payload_);
  }
  // The I/O error of an IoError.
  const IoError* as_io() const {
    const auto* p = std::get_if<SharedIoError>(&payload_);
    return p ? p->get() : nullptr;
  }
  // The text payload (FieldNotFound, InvalidArgument, SystemError, ...), or the LockFailure's
  // optional text.
  const std::string* text() const;

 private:
  using Payload = std::variant<std::monostate, std::string, OpenDirectoryError, OpenReadError,
                               OpenWriteError, LockFailure, SharedIoError, DataCorruption,
                               FormatIncompatibility>;
  EngineError(EngineErrorKind kind, Payload payload);

  EngineErrorKind kind_;
  Payload payload_;
  std::optional<std::string> lock_text_;
};

template <typename T>
using EngineResult = tl::expected<T, EngineError>;

inline tl::unexpected<EngineError> fail(EngineError e) { return tl::unexpected(std::move(e)); }

// ErrorInThread whose text is `text` followed by the standard worker-thread sentence.
EngineError engine_error_in_thread(std::string_view text);

}  // namespace lumidex::common
