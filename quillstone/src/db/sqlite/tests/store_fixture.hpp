// Test support: a temporary folder with a real SQLite database file, a connected
// SqliteStorage over it, a raw connection for looking at and preparing rows, and a helper
// that runs a store coroutine to completion.
#pragma once

#include "quillstone/src/db/sqlite/store.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillstone::db::sqlite::testing {

// Runs an awaitable on a fresh io_context and returns its result.
template <class T>
T run_sync(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) out.emplace(std::move(value));
  });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-store-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A plain libsqlite3 connection to the same file, for preparing fixtures and checks.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;

  // Runs SQL without binds; returns the error message or empty on success.
  std::string exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return {};
    std::string message = err ? err : "error";
    sqlite3_free(err);
    return message;
  }

  // Every row, every column as text (NULL as nullopt).
  std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sql) {
    std::vector<std::vector<std::optional<std::string>>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << " in " << sql;
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::optional<std::string>> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        }
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }

  std::optional<std::string> value(const std::string& sql) {
    auto r = rows(sql);
    if (r.empty() || r[0].empty()) return std::nullopt;
    return r[0][0];
  }
  long long integer(const std::string& sql) {
    auto v = value(sql);
    return v ? std::stoll(*v) : -1;
  }

 private:
  sqlite3* db_ = nullptr;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_file_ = dir_.path() / "store.sqlite";
    auto connected = run_sync(sqlite_storage_connect("sqlite://" + db_file_.string()));
    ASSERT_TRUE(connected.has_value()) << connected.error().to_string();
    store_.emplace(std::move(*connected));
  }

  SqliteStorage& store() { return *store_; }
  RawDb raw() { return RawDb(db_file_); }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return run_sync(std::move(task));
  }

  // Shorthands that must succeed.
  EntryId mkdir(const std::string& path) {
    auto r = run(store().create_directory(path, std::nullopt, true));
    EXPECT_TRUE(r.has_value()) << path << ": " << r.error().to_string();
    return r.value_or(0);
  }
  EntryId mkfile(const std::string& path, const std::string& content) {
    auto r = run(store().create_file(path, content));
    EXPECT_TRUE(r.has_value()) << path << ": " << r.error().to_string();
    return r ? r->id : 0;
  }
  std::string column(EntryId id, const std::string& col) {
    return raw().value("SELECT " + col + " FROM entries WHERE id = " + std::to_string(id)).value_or("<null>");
  }

  TempDir dir_;
  std::filesystem::path db_file_;
  std::optional<SqliteStorage> store_;
};

}  // namespace quillstone::db::sqlite::testing
