/*
 * Renders a Field's value according to the kind its constructor chose, and prefixes it with the
 * escaped name and "=" for the name=value form.
 */
#include "platform/log/field.hpp"

#include <fmt/format.h>

#include "platform/log/escape.hpp"

namespace platform::log {

void Field::append_value_to(std::string& out) const {
  switch (kind_) {
    case Kind::Signed: fmt::format_to(std::back_inserter(out), "{}", i_); break;
    case Kind::Unsigned: fmt::format_to(std::back_inserter(out), "{}", u_); break;
    case Kind::Float: fmt::format_to(std::back_inserter(out), "{}", f_); break;
    // Bool values are stored in u_ as 0 or 1.
    case Kind::Bool: out += u_ ? "true" : "false"; break;
    case Kind::Quoted: append_quoted(out, text_); break;
    case Kind::Unquoted: append_escaped(out, text_); break;
  }
}

void Field::append_to(std::string& out) const {
  append_escaped(out, name_);
  out += '=';
  append_value_to(out);
}

}  // namespace platform::log
