// Typed row readers over a Statement: the columns of a row read as a list of C++ types, one
// step or every step of a statement, and a query prepared, bound and read in one call.
// Each read stops at the first failure (in column order) and hands it back as a SqlFailure;
// callers map it to a StoreError. Used on the connection's own thread, like the Statement.
#pragma once

#include "quillstone/src/db/sqlite/connection.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillstone::db::sqlite {

// Column `col` of the current row as T: std::int64_t, std::optional<std::int64_t>,
// std::string, std::optional<std::string>, Timestamp or EntryKind.
template <class T>
tl::expected<T, SqlFailure> read_column(const Statement& st, int col) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return st.get_int(col);
  } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return st.get_opt_int(col);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return st.get_text(col);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return st.get_opt_text(col);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return st.get_timestamp(col);
  } else {
    static_assert(std::is_same_v<T, EntryKind>, "no column reader for this type");
    return st.get_kind(col);
  }
}

namespace rows_detail {

template <class... Ts>
struct RowType {
  using type = std::tuple<Ts...>;
};
template <class T>
struct RowType<T> {
  using type = T;
};

template <class T>
bool read_cell(const Statement& st, int col, std::optional<T>& cell, std::optional<SqlFailure>& failure) {
  auto v = read_column<T>(st, col);
  if (!v) {
    failure = std::move(v.error());
    return false;
  }
  cell.emplace(std::move(*v));
  return true;
}

template <class... Ts, std::size_t... I>
tl::expected<std::tuple<Ts...>, SqlFailure> read_tuple(const Statement& st, int first, std::index_sequence<I...>) {
  std::tuple<std::optional<Ts>...> cells;
  std::optional<SqlFailure> failure;
  // && folds left to right and stops at the first column that fails.
  if (!(read_cell(st, first + static_cast<int>(I), std::get<I>(cells), failure) && ...)) {
    return tl::unexpected(std::move(*failure));
  }
  return std::tuple<Ts...>{std::move(*std::get<I>(cells))...};
}

}  // namespace rows_detail

// One column reads as its value, several as a tuple of them.
template <class... Ts>
using Row = typename rows_detail::RowType<Ts...>::type;

// Reads columns first, first + 1, ... of the current row as Ts...
template <class... Ts>
tl::expected<Row<Ts...>, SqlFailure> read_row(const Statement& st, int first = 0) {
  static_assert(sizeof...(Ts) > 0);
  if constexpr (sizeof...(Ts) == 1) {
    return read_column<Ts...>(st, first);
  } else {
    return rows_detail::read_tuple<Ts...>(st, first, std::index_sequence_for<Ts...>{});
  }
}

// Steps once and reads the row; nullopt once the statement is done.
template <class... Ts>
tl::expected<std::optional<Row<Ts...>>, SqlFailure> next_row(Statement& st) {
  auto has = st.step();
  if (!has) return tl::unexpected(std::move(has.error()));
  if (!*has) return std::optional<Row<Ts...>>{};
  auto row = read_row<Ts...>(st);
  if (!row) return tl::unexpected(std::move(row.error()));
  return std::optional<Row<Ts...>>{std::move(*row)};
}

// Steps to the end and reads every row.
template <class... Ts>
tl::expected<std::vector<Row<Ts...>>, SqlFailure> all_rows(Statement& st) {
  std::vector<Row<Ts...>> rows;
  while (true) {
    auto row = next_row<Ts...>(st);
    if (!row) return tl::unexpected(std::move(row.error()));
    if (!*row) return rows;
    rows.push_back(std::move(**row));
  }
}

// Prepares and binds `sql`, then reads its first row (nullopt when it has none); the
// statement is not stepped further.
template <class... Ts, class... Args>
tl::expected<std::optional<Row<Ts...>>, SqlFailure> query_row(Connection& conn, std::string_view sql,
                                                               const Args&... args) {
  auto st = conn.prepare_bound(sql, args...);
  if (!st) return tl::unexpected(std::move(st.error()));
  return next_row<Ts...>(*st);
}

// Prepares and binds `sql`, then reads all of its rows.
template <class... Ts, class... Args>
tl::expected<std::vector<Row<Ts...>>, SqlFailure> query_rows(Connection& conn, std::string_view sql,
                                                             const Args&... args) {
  auto st = conn.prepare_bound(sql, args...);
  if (!st) return tl::unexpected(std::move(st.error()));
  return all_rows<Ts...>(*st);
}

}  // namespace quillstone::db::sqlite
