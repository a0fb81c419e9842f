/*
 * Holds the non-template core of JSON decoding: range-checked numbers, records read from an object
 * or from a positional array, and generic array and object walkers. Errors from nested values gain
 * a path segment at each level as they unwind, so the outermost key ends up first. After any
 * failure inside an open container, the reader's close_*_after_error receives the error before it
 * is returned.
 */
#include "platform/json/decode.hpp"

namespace platform::json {

namespace {

// Inserting at the front makes the innermost call's segment end up last: a fault in element 2 of
// member "items" yields the path ["items", "[2]"].
void prepend_path(Error& e, std::string segment) { e.path.insert(e.path.begin(), std::move(segment)); }

std::string index_segment(std::size_t i) { return "[" + std::to_string(i) + "]"; }

}  // namespace

namespace detail {

// For u8, max is 255, so 300 fails as an invalid value. A negative integer also fails as an
// invalid value, and any float fails as an invalid type.
Result<std::uint64_t> read_unsigned(Reader& r, std::uint64_t max, std::string_view expected) {
  auto n = r.read_number(expected);
  if (!n) return fail(std::move(n.error()));
  switch (n->type) {
    case Number::Type::Unsigned:
      if (n->u > max) return fail(r.locate(Error::data(invalid_value(Found::unsigned_integer(n->u), expected))));
      return n->u;
    case Number::Type::Signed:
      return fail(r.locate(Error::data(invalid_value(Found::signed_integer(n->i), expected))));
    case Number::Type::Float:
      // The Float case leaves the switch so that case falls to the invalid-type failure below.
      break;
  }
  return fail(r.locate(Error::data(invalid_type(Found::floating(n->f), expected))));
}

Result<std::int64_t> read_signed(Reader& r, std::int64_t min, std::int64_t max, std::string_view expected) {
  auto n = r.read_number(expected);
  if (!n) return fail(std::move(n.error()));
  switch (n->type) {
    case Number::Type::Unsigned:
      // Checked before the cast, so an i8 read of 128 is refused rather than wrapped.
      if (n->u > static_cast<std::uint64_t>(max))
        return fail(r.locate(Error::data(invalid_value(Found::unsigned_integer(n->u), expected))));
      return static_cast<std::int64_t>(n->u);
    case Number::Type::Signed:
      if (n->i < min || n->i > max)
        return fail(r.locate(Error::data(invalid_value(Found::signed_integer(n->i), expected))));
      return n->i;
    case Number::Type::Float:
      break;
  }
  return fail(r.locate(Error::data(invalid_type(Found::floating(n->f), expected))));
}

Result<double> read_float(Reader& r, std::string_view expected) {
  auto n = r.read_number(expected);
  if (!n) return fail(std::move(n.error()));
  // Any numeric form is accepted; integers are converted with as_double.
  return n->as_double();
}

namespace {

// The first field whose key or any alias matches wins; fields.size() means not found.
std::size_t find_field(const RecordDef& def, const std::string& key) {
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& f = def.fields[i];
    if (f.key == key) return i;
    for (const auto& a : f.aliases)
      if (a == key) return i;
  }
  return def.fields.size();
}

Status read_record_object(Reader& r, const RecordDef& def, void* record) {
  if (auto st = r.begin_object(); !st) return st;
  // Indexed by field, so a key and its alias given together count as a duplicate.
  std::vector<bool> seen(def.fields.size(), false);
  auto members = [&]() -> Status {
    for (;;) {
      auto key = r.next_key();
      if (!key) return fail(std::move(key.error()));
      // An empty optional means the closing brace was reached.
      if (!*key) break;
      const std::string& name = **key;
      const std::size_t idx = find_field(def, name);
      if (idx == def.fields.size()) {
        if (def.deny_unknown) {
          std::vector<std::string_view> names;
          names.reserve(def.fields.size());
          for (const auto& f : def.fields) names.push_back(f.key);
          // The message lists only the primary keys, not the aliases.
          return fail(Error::data(unknown_field(name, names)));
        }
        if (auto st = r.skip(); !st) return st;
        continue;
      }
      const FieldDef& field = def.fields[idx];
      // Refused before reading, so a second value never overwrites the first.
      if (seen[idx]) return fail(Error::data(duplicate_field(field.key)));
      seen[idx] = true;
      if (auto st = field.read(r, record); !st) {
        Error e = std::move(st.error());
        // The path uses the key as written in the source, which may be an alias.
        prepend_path(e, name);
        return fail(std::move(e));
      }
    }
    // Missing fields are checked only after the last member, so the first fault in source order
    // wins. Among missing required fields, the first in declaration order is named; absent
    // non-required ones get their fill value.
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      if (seen[i]) continue;
      const FieldDef& field = def.fields[i];
      if (field.presence == FieldDef::Presence::Required) return fail(Error::data(missing_field(field.key)));
      field.fill(record);
    }
    return {};
  };
  if (auto st = members(); !st) return fail(r.close_object_after_error(std::move(st.error())));
  return r.end_object();
}

// Reads at most one element per declared field; further elements are left for end_array.
Status read_record_array(Reader& r, const RecordDef& def, void* record) {
  if (auto st = r.begin_array(); !st) return st;
  auto elements = [&]() -> Status {
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      const FieldDef& field = def.fields[i];
      auto more = r.next_element();
      if (!more) return fail(std::move(more.error()));
      if (!*more) {
        if (field.presence == FieldDef::Presence::Defaulted) {
          field.fill(record);
          continue;
        }
        // With three required fields and the text [1], i is 1 and the error is invalid length 1
        // with 3 elements expected.
        return fail(Error::data(invalid_length(i, with_elements(def.expecting, def.fields.size()))));
      }
      if (auto st = field.read(r, record); !st) {
        Error e = std::move(st.error());
        prepend_path(e, index_segment(i));
        return fail(std::move(e));
      }
    }
    return {};
  };
  if (auto st = elements(); !st) return fail(r.close_array_after_error(std::move(st.error())));
  return r.end_array();
}

}  // namespace

// Only an object or an array can hold a record; any other kind fails with the record's "struct X"
// text.
Status read_record(Reader& r, const RecordDef& def, void* record) {
  auto kind = r.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == Kind::Object) return read_record_object(r, def, record);
  if (*kind == Kind::Array) return read_record_array(r, def, record);
  return fail(r.invalid_type(def.expecting));
}

}  // namespace detail

Status read_array(Reader& r, std::string_view expected, const std::function<Status(Reader&, std::size_t)>& each) {
  auto kind = r.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != Kind::Array) return fail(r.invalid_type(expected));
  if (auto st = r.begin_array(); !st) return st;
  std::size_t i = 0;
  // i counts elements read so far, so the path segment of a failing element is its zero-based
  // index.
  for (;; ++i) {
    auto more = r.next_element();
    if (!more) return fail(r.close_array_after_error(std::move(more.error())));
    if (!*more) break;
    if (auto st = each(r, i); !st) {
      Error e = std::move(st.error());
      prepend_path(e, index_segment(i));
      return fail(r.close_array_after_error(std::move(e)));
    }
  }
  return r.end_array();
}

Status read_object(Reader& r, std::string_view expected, const std::function<Status(Reader&, const std::string&)>& each,
                   const std::function<Status()>& at_end) {
  auto kind = r.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != Kind::Object) return fail(r.invalid_type(expected));
  if (auto st = r.begin_object(); !st) return st;
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(r.close_object_after_error(std::move(key.error())));
    if (!*key) break;
    // The key is prepended after the callback fails, so its nested path follows the member's name.
    if (auto st = each(r, **key); !st) {
      Error e = std::move(st.error());
      prepend_path(e, **key);
      return fail(r.close_object_after_error(std::move(e)));
    }
  }
  // at_end is optional; it runs after the last member and before end_object, and its errors also
  // pass through close_object_after_error.
  if (at_end) {
    if (auto st = at_end(); !st) return fail(r.close_object_after_error(std::move(st.error())));
  }
  return r.end_object();
}

}  // namespace platform::json
