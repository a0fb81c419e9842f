// GET /api/doc/{*rest}: a document with its metadata, a directory's listing, or with
// ?wait=true a long poll that answers 204 on the document's next change and 504 when the
// wait time-out passes first.
#include <boost/json/object.hpp>

#include "platform/async/race.hpp"
#include "quillstone-server/src/web/responses.hpp"
#include "quillstone-server/src/web/rest/extract.hpp"
#include "quillstone-server/src/web/rest/rest.hpp"
#include "quillstone-server/src/web/rest/views.hpp"
#include "quillstone/src/db/ops/document_records.hpp"
#include "quillstone/src/db/ops/resolve.hpp"

namespace quillstone_server::web {
namespace {

// The keys are inserted alphabetically, and json_response sorts them anyway. revision is null when
// the metadata has none, and the id is cast to signed 64-bit for JSON.
boost::json::object document_reply(const quillstone::db::ops::DocumentBundle& bundle) {
  boost::json::object o;
  o["accessed_at"] = timestamp_nanos(bundle.meta.accessed_at);
  o["content"] = bundle.content;
  o["created_at"] = timestamp_nanos(bundle.meta.created_at);
  o["id"] = static_cast<std::int64_t>(bundle.meta.id);
  o["modified_at"] = timestamp_nanos(bundle.meta.modified_at);
  o["path"] = bundle.meta.path;
  if (bundle.meta.revision) o["revision"] = *bundle.meta.revision;
  else o["revision"] = nullptr;
  o["size_bytes"] = bundle.meta.size;
  return o;
}

}  // namespace

boost::asio::awaitable<HttpResponse> api_doc_get(const AppState& state, HttpRequest& request) {
  // A failed query decode is already an HttpResponse and is returned unchanged, before any
  // identity lookup.
  auto query = extract_query(decode_get_document_query(request.query));
  if (!query) co_return std::move(query.error());
  auto identity = co_await rest_identity(state, request.headers);
  if (!identity) co_return error_response(std::move(identity.error()));
  const std::string path = join_rest_path(request.rest);
  quillstone::db::Db& db = *state.db;

  // The path is resolved as a file first; only a NotFound outcome sends it on to the directory
  // listing below.
  auto file_id = co_await quillstone::db::ops::resolve_existing_file_path(db, path);
  if (file_id) {
    // The read check runs only when authentication produced an identity.
    if (*identity) {
      if (auto ok = quillstone::check_read(**identity, path); !ok) co_return error_response(std::move(ok.error()));
    }
    // Without wait, one reply carries the content and metadata with status 200.
    if (!query->wait) {
      auto bundle = co_await quillstone::db::ops::cat_document_bundle(db, *file_id);
      if (!bundle) co_return error_response(std::move(bundle.error()));
      co_return json_response(document_reply(*bundle));
    }
    // A server that stops ends the wait as if its time had run out.
    auto waited = co_await platform::async::until_cancelled(db.wait_until_document_changed(*file_id, state.wait_timeout),
                                                            state.shutdown);
    // An empty outcome means shutdown fired before the wait ended. A store error is returned as
    // is; otherwise a true inner value gives 504 and false gives 204.
    if (!waited) co_return HttpResponse::empty(504);
    if (!*waited) co_return error_response(std::move(waited->error()));
    co_return HttpResponse::empty(**waited ? 504 : 204);
  }
  // Any failure other than NotFound ends the request here.
  if (file_id.error().kind != quillstone::StoreErrorKind::NotFound) {
    co_return error_response(std::move(file_id.error()));
  }
  // The identity is passed on as it is, and may be empty when authentication is off.
  auto listing = co_await rest_list_directory(db, path, *identity);
  if (!listing) co_return error_response(std::move(listing.error()));
  co_return json_response(*listing);
}

}  // namespace quillstone_server::web
