/*
 * Builds and renders the engine's error values. Each detailed error (directory, read, write,
 * delete, lock, corruption, format incompatibility) is created by static factories that pair a
 * kind with its path, its shared IoError or its reason. Each renders itself through debug(),
 * quoting paths with debug_quoted. EngineError stores a kind plus a variant payload, and its
 * factories store exactly the payload type that to_string later takes out with std::get for that
 * kind, so kind and payload must stay paired as the factories set them. to_string wraps each
 * rendering in a fixed sentence per kind.
 */
#include "lumidex-common/engine_error.hpp"

#include <fmt/format.h>

#include "lumidex-common/debug_text.hpp"

namespace lumidex::common {

const Version& library_version() {
  static const Version v{0, 22, 1, 6};
  return v;
}

// Accepts index format versions 4, 5 and 6 only; both bounds are inclusive.
bool is_supported_index_format(std::uint32_t index_format_version) {
  return index_format_version >= 4 && index_format_version <= 6;
}

FormatIncompatibility FormatIncompatibility::index_format_mismatch(Version library, Version index) {
  FormatIncompatibility f;
  f.kind = Kind::IndexFormatMismatch;
  f.library_version = library;
  f.index_version = index;
  return f;
}

FormatIncompatibility FormatIncompatibility::compression_mismatch(std::string library, std::string index) {
  FormatIncompatibility f;
  f.kind = Kind::CompressionMismatch;
  f.library_compression = std::move(library);
  f.index_compression = std::move(index);
  return f;
}

std::string FormatIncompatibility::text() const {
  if (kind == Kind::IndexFormatMismatch) {
    // Reports the index format of both versions and suggests the index's major.minor series. An
    // index version with major 0, minor 21 and format 5 yields the hint 0.21.x.
    return fmt::format(
        "Library version: {}, index version: {}. Change lumidex to a version compatible with index "
        "format {} (e.g. {}.{}.x) and rebuild your project.",
        library_version.index_format_version, index_version.index_format_version,
        index_version.index_format_version, index_version.major, index_version.minor);
  }
  // Any kind other than IndexFormatMismatch is rendered as a compression mismatch, with each
  // compression name quoted and escaped.
  return fmt::format(
      "Library was compiled with {} compression, index was compressed with {}. Change the feature "
      "flag to {} and rebuild the library",
      debug_quoted(library_compression), debug_quoted(index_compression), debug_quoted(index_compression));
}

namespace {

std::string io_record(const char* name, const SharedIoError& io, const char* path_field,
                      const std::string& path) {
  // Renders a record such as IoError { io_error: ..., filepath: "..." }. A null shared error
  // prints None instead of being dereferenced.
  return fmt::format("{} {{ io_error: {}, {}: {} }}", name, io ? io->debug() : std::string("None"),
                     path_field, debug_quoted(path));
}

}  // namespace

OpenDirectoryError OpenDirectoryError::does_not_exist(std::string path) {
  // Path-only kinds carry a null io_error; only the io factory stores an error, which is wrapped
  // by share().
  return {Kind::DoesNotExist, std::move(path), nullptr};
}
OpenDirectoryError OpenDirectoryError::not_a_directory(std::string path) {
  return {Kind::NotADirectory, std::move(path), nullptr};
}
OpenDirectoryError OpenDirectoryError::io(IoError error, std::string path) {
  return {Kind::IoError, std::move(path), share(std::move(error))};
}
std::string OpenDirectoryError::debug() const {
  switch (kind) {
    case Kind::DoesNotExist: return "DoesNotExist(" + debug_quoted(path) + ")";
    case Kind::NotADirectory: return "NotADirectory(" + debug_quoted(path) + ")";
    case Kind::IoError: return io_record("IoError", io_error, "directory_path", path);
  }
  // Reached only for a kind value outside the enumerators, and yields an empty string.
  return {};
}

OpenReadError OpenReadError::file_does_not_exist(std::string path) {
  return {Kind::FileDoesNotExist, std::move(path), nullptr, std::nullopt};
}
OpenReadError OpenReadError::io(IoError error, std::string path) {
  return {Kind::IoError, std::move(path), share(std::move(error)), std::nullopt};
}
OpenReadError OpenReadError::incompatible_index(FormatIncompatibility why) {
  // An incompatible index has neither a path nor an IO error; the reason is held in
  // incompatibility.
  return {Kind::IncompatibleIndex, {}, nullptr, std::move(why)};
}
std::string OpenReadError::debug() const {
  switch (kind) {
    case Kind::FileDoesNotExist: return "FileDoesNotExist(" + debug_quoted(path) + ")";
    case Kind::IoError: return io_record("IoError", io_error, "filepath", path);
    case Kind::IncompatibleIndex:
      // A missing incompatibility renders as empty parentheses.
      return "IncompatibleIndex(" + (incompatibility ? incompatibility->text() : std::string()) + ")";
  }
  return {};
}

OpenWriteError OpenWriteError::file_already_exists(std::string path) {
  return {Kind::FileAlreadyExists, std::move(path), nullptr};
}
OpenWriteError OpenWriteError::io(IoError error, std::string path) {
  return {Kind::IoError, std::move(path), share(std::move(error))};
}
std::string OpenWriteError::debug() const {
  if (kind == Kind::FileAlreadyExists) return "FileAlreadyExists(" + debug_quoted(path) + ")";
  // Every kind other than FileAlreadyExists renders as the IO record, with field name filepath.
  return io_record("IoError", io_error, "filepath", path);
}

DeleteError DeleteError::file_does_not_exist(std::string path) {
  return {Kind::FileDoesNotExist, std::move(path), nullptr};
}
DeleteError DeleteError::io(IoError error, std::string path) {
  return {Kind::IoError, std::move(path), share(std::move(error))};
}
std::string DeleteError::debug() const {
  if (kind == Kind::FileDoesNotExist) return "FileDoesNotExist(" + debug_quoted(path) + ")";
  return io_record("IoError", io_error, "filepath", path);
}

LockFailure LockFailure::lock_busy() { return {Kind::LockBusy, nullptr}; }
LockFailure LockFailure::io(IoError error) { return {Kind::IoError, share(std::move(error))}; }
std::string LockFailure::debug() const {
  if (kind == Kind::LockBusy) return "LockBusy";
  // A null IO error still yields IoError() with empty parentheses.
  return "IoError(" + (io_error ? io_error->debug() : std::string()) + ")";
}

DataCorruption DataCorruption::comment_only(std::string comment) {
  return {std::nullopt, std::move(comment)};
}
DataCorruption DataCorruption::in_file(std::string filepath, std::string comment) {
  return {std::move(filepath), std::move(comment)};
}
std::string DataCorruption::debug() const {
  std::string out = "Data corruption";
  // The path is quoted inside backticks. in_file("seg.del", "bad header") renders as Data
  // corruption (in file `"seg.del"`): bad header.
  if (filepath) out += " (in file `" + debug_quoted(*filepath) + "`)";
  out += ": " + comment + ".";
  return out;
}

EngineError::EngineError(EngineErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

EngineError EngineError::aggregation(std::string t) { return {EngineErrorKind::AggregationError, std::move(t)}; }
EngineError EngineError::open_directory(OpenDirectoryError e) {
  return {EngineErrorKind::OpenDirectoryError, std::move(e)};
}
EngineError EngineError::open_read(OpenReadError e) { return {EngineErrorKind::OpenReadError, std::move(e)}; }
EngineError EngineError::open_write(OpenWriteError e) { return {EngineErrorKind::OpenWriteError, std::move(e)}; }
// IndexAlreadyExists and Poisoned are built with a value-initialised payload; their message is
// fixed, and to_string never reads the payload for them.
EngineError EngineError::index_already_exists() { return {EngineErrorKind::IndexAlreadyExists, {}}; }
EngineError EngineError::lock_failure(LockFailure e, std::optional<std::string> text) {
  EngineError err{EngineErrorKind::LockFailure, std::move(e)};
  // The lock text is kept outside the payload, because the payload slot already holds the
  // LockFailure.
  err.lock_text_ = std::move(text);
  return err;
}
EngineError EngineError::io(IoError e) { return {EngineErrorKind::IoError, share(std::move(e))}; }
// Reuses an error that has already been wrapped by share().
EngineError EngineError::io(SharedIoError e) { return {EngineErrorKind::IoError, std::move(e)}; }
EngineError EngineError::data_corruption(DataCorruption e) {
  return {EngineErrorKind::DataCorruption, std::move(e)};
}
EngineError EngineError::poisoned() { return {EngineErrorKind::Poisoned, {}}; }
EngineError EngineError::field_not_found(std::string t) { return {EngineErrorKind::FieldNotFound, std::move(t)}; }
EngineError EngineError::invalid_argument(std::string t) {
  return {EngineErrorKind::InvalidArgument, std::move(t)};
}
EngineError EngineError::error_in_thread(std::string t) { return {EngineErrorKind::ErrorInThread, std::move(t)}; }
EngineError EngineError::index_builder_missing_argument(std::string t) {
  return {EngineErrorKind::IndexBuilderMissingArgument, std::move(t)};
}
EngineError EngineError::schema_error(std::string t) { return {EngineErrorKind::SchemaError, std::move(t)}; }
EngineError EngineError::system_error(std::string t) { return {EngineErrorKind::SystemError, std::move(t)}; }
EngineError EngineError::incompatible_index(FormatIncompatibility why) {
  return {EngineErrorKind::IncompatibleIndex, std::move(why)};
}
EngineError EngineError::internal_error(std::string t) { return {EngineErrorKind::InternalError, std::move(t)}; }
EngineError EngineError::deserialize(std::string t) { return {EngineErrorKind::DeserializeError, std::move(t)}; }
// Shorthand for a corruption without a file path, built through comment_only.
EngineError EngineError::corrupted(std::string comment) {
  return data_corruption(DataCorruption::comment_only(std::move(comment)));
}

const std::string* EngineError::text() const {
  // For LockFailure the payload is the LockFailure itself, so the optional lock text is returned
  // instead, or null when there is none. Other kinds return their string payload, or null when the
  // payload is not a string.
  if (kind_ == EngineErrorKind::LockFailure) return lock_text_ ? &*lock_text_ : nullptr;
  return std::get_if<std::string>(&payload_);
}

std::string EngineError::to_string() const {
  // Returns a static empty string when the payload is not a string, so the kinds that format str()
  // always have something to append.
  auto str = [&]() -> const std::string& {
    static const std::string empty;
    const auto* s = std::get_if<std::string>(&payload_);
    return s ? *s : empty;
  };
  switch (kind_) {
    case EngineErrorKind::AggregationError: return str();
    case EngineErrorKind::OpenDirectoryError:
      // std::get relies on the factory pairing of kind and payload; a payload of another type
      // would throw bad_variant_access.
      return "Failed to open the directory: '" + std::get<OpenDirectoryError>(payload_).debug() + "'";
    case EngineErrorKind::OpenReadError:
      return "Failed to open file for read: '" + std::get<OpenReadError>(payload_).debug() + "'";
    case EngineErrorKind::OpenWriteError:
      return "Failed to open file for write: '" + std::get<OpenWriteError>(payload_).debug() + "'";
    case EngineErrorKind::IndexAlreadyExists: return "Index already exists";
    case EngineErrorKind::LockFailure:
      return "Failed to acquire Lockfile: " + std::get<LockFailure>(payload_).debug() + ". " +
             debug_optional(lock_text_);
    case EngineErrorKind::IoError: {
      const auto& io = std::get<SharedIoError>(payload_);
      // Uses display() for the IO error rather than the debug() used inside the nested records; a
      // null error gives empty quotes.
      return "An IO error occurred: '" + (io ? io->display() : std::string()) + "'";
    }
    case EngineErrorKind::DataCorruption:
      return "Data corrupted: '" + std::get<DataCorruption>(payload_).debug() + "'";
    case EngineErrorKind::Poisoned: return "A thread holding the locked panicked and poisoned the lock";
    case EngineErrorKind::FieldNotFound: return "The field does not exist: '" + str() + "'";
    case EngineErrorKind::InvalidArgument: return "An invalid argument was passed: '" + str() + "'";
    case EngineErrorKind::ErrorInThread: return "An error occurred in a thread: '" + str() + "'";
    case EngineErrorKind::IndexBuilderMissingArgument:
      return "Missing required index builder argument when open/create index: '" + str() + "'";
    case EngineErrorKind::SchemaError: return "Schema error: '" + str() + "'";
    case EngineErrorKind::SystemError: return "System error.'" + str() + "'";
    // Returns the incompatibility text on its own, with no prefix.
    case EngineErrorKind::IncompatibleIndex: return std::get<FormatIncompatibility>(payload_).text();
    case EngineErrorKind::InternalError: return "Internal error: '" + str() + "'";
    case EngineErrorKind::DeserializeError: return "Deserialize error: " + str();
  }
  return {};
}

EngineError engine_error_in_thread(std::string_view text) {
  // Appends a fixed sentence to the caller's text. engine_error_in_thread("merge failed") yields
  // an ErrorInThread whose text is merge failed followed by the worker-thread note.
  return EngineError::error_in_thread(
      std::string(text) +
      ". A worker thread encountered an error (io::Error most likely) or panicked.");
}

}  // namespace lumidex::common
