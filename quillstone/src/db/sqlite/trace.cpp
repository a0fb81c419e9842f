/*
 * Emits OpSpan's events inside its span under the store's log target, each only after the level
 * filter for that target lets it through.
 */
#include "quillstone/src/db/sqlite/trace.hpp"

namespace quillstone::db::sqlite {

void OpSpan::error(const StoreError& e) const {
  using platform::log::Level;
  // Tested first so that the error's log form is not built at all when ERROR is filtered out for
  // this target.
  if (!platform::log::enabled(Level::Error, kLogTarget)) return;
  const std::string text = e.debug_string();
  platform::log::emit_in(span_.ref(), Level::Error, kLogTarget, "", {{"error", platform::log::display(text)}});
}

void OpSpan::event(platform::log::Level level, std::string_view message,
                   std::initializer_list<platform::log::Field> fields) const {
  if (!platform::log::enabled(level, kLogTarget)) return;
  platform::log::emit_in(span_.ref(), level, kLogTarget, message, fields);
}

}  // namespace quillstone::db::sqlite
