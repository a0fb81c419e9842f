/*
 * Wraps any `Directory` with a set of managed file names that all clones share, kept behind a
 * shared_mutex and saved as ".managed.json". `wrap` reads that file once; after that the in-memory
 * set is authoritative, and each change rewrites the whole file under the write lock. `open_write`
 * and `atomic_write` register the name before delegating. `open_write` also puts a `FooterWriter`
 * under the returned buffer, and `open_read` checks and strips that footer. Every other operation
 * passes straight to the wrapped directory.
 */
#include "lumidex/directory/managed_directory.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "lumidex-common/debug_text.hpp"
#include "lumidex-common/vint.hpp"
#include "lumidex/directory/footer.hpp"
#include "platform/json/decode.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/utf8.hpp"

namespace lumidex::directory {

using common::IoErrorKind;

// Paths come out in the set's iteration order, so the file's order can differ between saves. The
// first path that is not valid UTF-8 fails the whole save.
IoResult<std::string> managed_paths_json(const std::unordered_set<std::string>& paths) {
  std::string out = "[";
  bool first = true;
  for (const auto& p : paths) {
    if (!common::is_valid_utf8(common::as_bytes(p))) {
      return common::io_fail(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters");
    }
    if (!first) out.push_back(',');
    first = false;
    platform::json::append_string(out, p);
  }
  out += "]\n";
  return out;
}

tl::expected<std::unordered_set<std::string>, std::string> parse_managed_paths(Bytes content) {
  // Invalid bytes become U+FFFD instead of an error, and duplicate entries in the array collapse
  // into the set.
  const std::string text = platform::text::to_utf8_lossy(common::as_string_view(content));
  auto list = platform::json::decode_text<std::vector<std::string>>(text);
  if (!list) return tl::unexpected(list.error().text());
  return std::unordered_set<std::string>(list->begin(), list->end());
}

EngineResult<ManagedDirectory> ManagedDirectory::wrap(std::unique_ptr<Directory> directory) {
  auto meta = std::make_shared<MetaInformation>();
  // Only the IncompatibleIndex and IoError kinds are fatal. Any other read error, such as a
  // missing file, falls through and leaves the set empty.
  auto content = directory->atomic_read(kManagedFileName);
  if (content) {
    auto paths = parse_managed_paths(*content);
    if (!paths) {
      return common::fail(EngineError::data_corruption(common::DataCorruption::in_file(
          std::string(kManagedFileName), "Managed file cannot be deserialized: " + paths.error() + ". ")));
    }
    meta->managed_paths = std::move(*paths);
  } else if (content.error().kind == OpenReadError::Kind::IncompatibleIndex) {
    return common::fail(EngineError::incompatible_index(*content.error().incompatibility));
  } else if (content.error().kind == OpenReadError::Kind::IoError) {
    return common::fail(EngineError::open_read(content.error()));
  }
  return ManagedDirectory(std::move(directory), std::move(meta));
}

// The copy clones the wrapped directory but shares `meta_`, so both copies see, change and save
// one set.
ManagedDirectory::ManagedDirectory(const ManagedDirectory& other)
    : directory_(other.directory_->box_clone()), meta_(other.meta_) {}

ManagedDirectory& ManagedDirectory::operator=(const ManagedDirectory& other) {
  if (this != &other) {
    directory_ = other.directory_->box_clone();
    meta_ = other.meta_;
  }
  return *this;
}

std::unordered_set<std::string> ManagedDirectory::managed_paths() const {
  std::shared_lock lock(meta_->lock);
  return meta_->managed_paths;
}

IoResult<void> ManagedDirectory::save_locked() const {
  auto json = managed_paths_json(meta_->managed_paths);
  if (!json) return tl::unexpected(json.error());
  return directory_->atomic_write(kManagedFileName, common::as_bytes(*json));
}

IoResult<void> ManagedDirectory::save_managed_paths() const {
  std::unique_lock lock(meta_->lock);
  return save_locked();
}

IoResult<void> ManagedDirectory::register_file_as_managed(std::string_view path) const {
  // Names starting with "." (the managed file itself, the lock files, the temporaries of
  // `atomic_write`) are never registered. An empty path is not skipped here.
  if (!path.empty() && path.front() == '.') return {};
  std::unique_lock lock(meta_->lock);
  // A path that is already known causes no save.
  if (!meta_->managed_paths.emplace(path).second) return {};
  if (auto r = save_locked(); !r) return r;
  // The folder is synced only when the set has just reached one entry, that is, on the first
  // registration.
  if (meta_->managed_paths.size() <= 1) return directory_->sync_directory();
  return {};
}

IoResult<void> ManagedDirectory::forget_and_save(std::span<const std::string> deleted_paths) const {
  std::unique_lock lock(meta_->lock);
  // Erasing a path that is not in the set does nothing. The folder is synced before the list is
  // saved, so the removals are on stable storage before the list stops naming them.
  for (const auto& p : deleted_paths) meta_->managed_paths.erase(p);
  if (auto r = directory_->sync_directory(); !r) return r;
  return save_locked();
}

std::unique_ptr<Directory> ManagedDirectory::box_clone() const { return std::make_unique<ManagedDirectory>(*this); }

std::string ManagedDirectory::debug() const {
  std::vector<std::string> paths;
  {
    std::shared_lock lock(meta_->lock);
    paths.assign(meta_->managed_paths.begin(), meta_->managed_paths.end());
  }
  // Sorted so the debug text is the same whatever the set's order.
  std::sort(paths.begin(), paths.end());
  std::string set = "{";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) set += ", ";
    set += common::debug_quoted(paths[i]);
  }
  set += "}";
  return "ManagedDirectory { directory: " + directory_->debug() +
         ", meta_informations: MetaInformation { managed_paths: " + set + " } }";
}

tl::expected<std::shared_ptr<const FileHandle>, OpenReadError> ManagedDirectory::get_file_handle(
    std::string_view path) const {
  // The handle is the slice without its footer, so callers never see footer bytes.
  auto slice = open_read(path);
  if (!slice) return tl::unexpected(slice.error());
  return std::make_shared<const FileSlice>(std::move(*slice));
}

tl::expected<FileSlice, OpenReadError> ManagedDirectory::open_read(std::string_view path) const {
  auto file = directory_->open_read(path);
  if (!file) return tl::unexpected(file.error());
  auto extracted = footer_extract(*file);
  // Length, magic and JSON errors all become I/O errors that carry the path.
  if (!extracted) return tl::unexpected(OpenReadError::io(extracted.error(), std::string(path)));
  const common::Version& v = extracted->second.version;
  // Only the index format version decides compatibility; major, minor and patch are not compared.
  if (!common::is_supported_index_format(v.index_format_version)) {
    return tl::unexpected(OpenReadError::incompatible_index(
        common::FormatIncompatibility::index_format_mismatch(common::library_version(), v)));
  }
  return std::move(extracted->first);
}

// Deleting does not touch the managed list; `forget_and_save` does that.
tl::expected<void, DeleteError> ManagedDirectory::delete_file(std::string_view path) const {
  return directory_->delete_file(path);
}

tl::expected<bool, OpenReadError> ManagedDirectory::exists(std::string_view path) const {
  return directory_->exists(path);
}

tl::expected<BufferedFileWriter, OpenWriteError> ManagedDirectory::open_write(std::string_view path) const {
  // A name the folder would refuse is refused before it can enter the managed list.
  if (!is_plain_file_name(path)) {
    return tl::unexpected(OpenWriteError::io(not_a_plain_file_name(path), std::string(path)));
  }
  // The name is registered and saved before the file is created. A failure in the inner
  // `open_write`, such as an existing file, leaves the name registered.
  if (auto r = register_file_as_managed(path); !r) {
    return tl::unexpected(OpenWriteError::io(r.error(), std::string(path)));
  }
  auto writer = directory_->open_write(path);
  if (!writer) return tl::unexpected(writer.error());
  // The raw writer is taken out of its buffer so that the `FooterWriter` sits beneath the new
  // buffer and checksums exactly the bytes that reach the file.
  auto inner = writer->into_inner();
  if (!inner) return tl::unexpected(OpenWriteError::io(inner.error(), std::string(path)));
  return BufferedFileWriter(std::make_unique<FooterWriter>(std::move(*inner)));
}

tl::expected<ByteVec, OpenReadError> ManagedDirectory::atomic_read(std::string_view path) const {
  return directory_->atomic_read(path);
}

IoResult<void> ManagedDirectory::atomic_write(std::string_view path, Bytes data) const {
  // Same order as `open_write`: the check, then registration, then the write.
  if (!is_plain_file_name(path)) return tl::unexpected(not_a_plain_file_name(path));
  if (auto r = register_file_as_managed(path); !r) return r;
  return directory_->atomic_write(path, data);
}

IoResult<void> ManagedDirectory::sync_directory() const { return directory_->sync_directory(); }

tl::expected<DirectoryLock, LockFailure> ManagedDirectory::acquire_lock(const LockRequest& request) const {
  return directory_->acquire_lock(request);
}

EngineResult<WatchGuard> ManagedDirectory::watch(WatchCallback callback) const {
  return directory_->watch(std::move(callback));
}

}  // namespace lumidex::directory
