/*
 * Pins the exact display text of each EngineError constructor in the table, the debug form of IO
 * errors, and what an EngineError copy keeps of its IO error. Each row holds a name, an error and
 * its expected text. One loop compares to_string against the text and tags any mismatch with the
 * row's name, so a broken row is easy to find.
 */
#include <gtest/gtest.h>

#include "lumidex-common/engine_error.hpp"

using namespace lumidex::common;

namespace {

// One row of the display table; name only labels a failing expectation.
struct TextCase {
  const char* name;
  EngineError error;
  std::string text;
};

TEST(EngineError, DisplayTexts) {
  // The expected text for the incompatible row reads the index format 7 and the 0.22.x suggestion
  // from this Version. It also requires library_version() to report 6.
  const Version v0221_7{0, 22, 1, 7};
  const TextCase cases[] = {
      {"aggregation", EngineError::aggregation("bad agg"), "bad agg"},
      {"open directory", EngineError::open_directory(OpenDirectoryError::does_not_exist("/x")),
       "Failed to open the directory: 'DoesNotExist(\"/x\")'"},
      {"not a directory", EngineError::open_directory(OpenDirectoryError::not_a_directory("f")),
       "Failed to open the directory: 'NotADirectory(\"f\")'"},
      {"open read missing", EngineError::open_read(OpenReadError::file_does_not_exist("meta.json")),
       "Failed to open file for read: 'FileDoesNotExist(\"meta.json\")'"},
      {"open read io",
       EngineError::open_read(OpenReadError::io(IoError::custom(IoErrorKind::InvalidData, "bad"), "a.idx")),
       "Failed to open file for read: 'IoError { io_error: Custom { kind: InvalidData, error: \"bad\" }, "
       "filepath: \"a.idx\" }'"},
      {"open write exists", EngineError::open_write(OpenWriteError::file_already_exists("a")),
       "Failed to open file for write: 'FileAlreadyExists(\"a\")'"},
      {"index exists", EngineError::index_already_exists(), "Index already exists"},
      {"lock busy", EngineError::lock_failure(LockFailure::lock_busy(), std::nullopt),
       "Failed to acquire Lockfile: LockBusy. None"},
      {"lock busy text", EngineError::lock_failure(LockFailure::lock_busy(), std::string("held")),
       "Failed to acquire Lockfile: LockBusy. Some(\"held\")"},
      {"io os", EngineError::io(IoError::from_errno(2)),
       "An IO error occurred: 'No such file or directory (os error 2)'"},
      {"io custom", EngineError::io(IoError::custom(IoErrorKind::Other, "x")), "An IO error occurred: 'x'"},
      {"data corruption in file",
       EngineError::data_corruption(DataCorruption::in_file(".managed.json", "x")),
       "Data corrupted: 'Data corruption (in file `\".managed.json\"`): x.'"},
      {"data corruption", EngineError::corrupted("y"), "Data corrupted: 'Data corruption: y.'"},
      {"poisoned", EngineError::poisoned(), "A thread holding the locked panicked and poisoned the lock"},
      {"field not found", EngineError::field_not_found("body"), "The field does not exist: 'body'"},
      {"invalid argument", EngineError::invalid_argument("n"), "An invalid argument was passed: 'n'"},
      {"error in thread", engine_error_in_thread("An index writer was killed."),
       "An error occurred in a thread: 'An index writer was killed.. A worker thread encountered an "
       "error (io::Error most likely) or panicked.'"},
      {"builder", EngineError::index_builder_missing_argument("schema"),
       "Missing required index builder argument when open/create index: 'schema'"},
      {"schema", EngineError::schema_error("s"), "Schema error: 's'"},
      {"system", EngineError::system_error("x"), "System error.'x'"},
      {"incompatible",
       EngineError::incompatible_index(FormatIncompatibility::index_format_mismatch(library_version(), v0221_7)),
       "Library version: 6, index version: 7. Change lumidex to a version compatible with index format 7 "
       "(e.g. 0.22.x) and rebuild your project."},
      {"compression", EngineError::incompatible_index(FormatIncompatibility::compression_mismatch("lz4", "zstd")),
       "Library was compiled with \"lz4\" compression, index was compressed with \"zstd\". Change the "
       "feature flag to \"zstd\" and rebuild the library"},
      {"internal", EngineError::internal_error("i"), "Internal error: 'i'"},
      {"deserialize", EngineError::deserialize("d"), "Deserialize error: d"},
  };
  // Matching is exact, so the quoting inside each text is part of the contract, such as
  // debug-style names like DoesNotExist("/x") and None versus Some("held") for the optional lock
  // message.
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text) << c.name;
}

TEST(EngineError, IoErrorDebugForms) {
  // Errno 2 must map to kind NotFound with the system message. The custom case checks that a quote
  // inside the message comes out backslash-escaped in the debug form.
  EXPECT_EQ(IoError::from_errno(2).debug(), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  EXPECT_EQ(IoError::custom(IoErrorKind::UnexpectedEof, "a\"b").debug(),
            "Custom { kind: UnexpectedEof, error: \"a\\\"b\" }");
  // The directory variant names its path field directory_path, while the open-read variant in the
  // display table uses filepath.
  EXPECT_EQ(OpenDirectoryError::io(IoError::custom(IoErrorKind::Other, "m"), "p").debug(),
            "IoError { io_error: Custom { kind: Other, error: \"m\" }, directory_path: \"p\" }");
}

// Copying must keep the IO payload: as_io of the copy compares equal to the original's, and the
// kind stays IoError.
TEST(EngineError, CopiesShareTheIoError) {
  const EngineError a = EngineError::io(IoError::custom(IoErrorKind::Other, "x"));
  const EngineError b = a;
  EXPECT_EQ(a.as_io(), b.as_io());
  EXPECT_EQ(b.kind(), EngineErrorKind::IoError);
}

}  // namespace
