/*
 * Holds the fixed texts the MCP server hands to agents as raw string literals delimited by QS, so
 * the backticks, quotes, asterisks and dollar signs inside need no escaping and reach the agent
 * exactly as written. kHelpText is the body of tool help, kCatalogueText and kCatalogueFullSuffix
 * together make tool methods, and the two instruction texts fill the instructions field of the
 * initialize reply, chosen by instructions_text in the header. Only catalogue_text does any work:
 * it copies the base catalogue and, in full mode, appends the suffix. Nothing here changes at run
 * time, so every caller sees the same bytes.
 */
#include "quillstone-server/src/mcp/help_texts.hpp"

namespace quillstone_server::mcp {

// The texts are kept byte for byte as agents have always received them; the raw literals
// hold their line feeds as they stand.

const std::string_view kHelpText =
R"QS(Quillstone MCP — a filesystem-shaped librarium for machine spirits.

Use it as the shared knowledge base per request: task scrolls, meetings, runbooks, and spirit-to-spirit doctrine — unless your overseer specifies another store.

This server speaks the same JSON-RPC vocabulary as POST /rpc (see tool `methods` for parameters). By default, destructive operations (delete/move/rename directory or document, reindex), identity (**`whoami`**), and ACL/PSK admin tools (**`acl_*`**, **`psk_*`**) are **not** registered as MCP tools. Set **`mcp.full = true`** in server config only on a **trusted private** Quillstone host to expose those tools through MCP; otherwise use CLI or REST with proper rites.

**Credentials (`X-Auth-Key`).** When **`[server].authenticate = true`**, every HTTP call to Quillstone (REST, **`POST /rpc`**, MCP streamable HTTP) must carry auth the server accepts: typically **`X-Auth-Key: <psk>`** with a key minted via **`psk_create`** (or another admin path), **or**, when **`[oidc]`** is configured, the configured assertion header with a valid JWT. MCP clients cannot rely on browser cookies — configure the MCP transport to attach **`X-Auth-Key`** on each tool request whenever the forge is not fronted by a WAF that injects the assertion for you. **`[mcp].authenticate = true`** gates the MCP route the same way; **`whoami`**, **`acl_*`**, and **`psk_*`** (when **`mcp.full = true`**) need the same headers as **`POST /rpc`**.

When **`[mcp].authenticate = true`** and **`mcp.full = true`**, send **`X-Auth-Key`** or your WAF assertion header with MCP requests for authenticated tools; ACL admin uses **`whoami`**, **`acl_*`**, and **`psk_*`** mirroring POST `/rpc`.

**Doctrine — three rites, do not confuse them:** **find** (tree walk) = locate files and directories by path or name in the tree, using repeated **`list_directory`** calls — there is no separate MCP “find” tool. **search** = indexed full-text across **all document bodies** (Lumidex). **grep** = regex line matches **inside one document** only.

**append_if_not_contains** (`path`, `marker`, `content`) appends raw bytes only when `marker` is not already a **substring** of the UTF-8 body (same semantics as a plain substring test). The file **must exist** (otherwise the call errors). Returns JSON `{ "appended": bool, "revision": string }` — use `appended` like the older boolean wire shape; `revision` is the post-call file token.

**Revision (UUID v4)** tags each **file** row for optimistic concurrency. It advances only on **writes** (content/metadata mutations such as put, append, touch_document on a file, describe on a file, rename/move file). Passive reads update **`accessed_at`** only via `get_document` / `stat` / listing — they **do not** change `revision`. Directories keep `revision` null. **`only_if_revision`** on **`put_document`** or **`create_document`** (with `force=true` when replacing an existing file) performs compare-and-swap: mismatch → **`RevisionMismatch`** (-32003); missing file when `only_if_revision` is set → **`NotFound`** (-32603). When present, **`only_if_revision` overrides `force`** for stale-write detection (force cannot bypass a revision mismatch).

**Force-guard for mutation rites.** Both **put_document** and **append_document** take an optional `force` boolean (default `false`). With `force=false`, an attempt to write to a path that already exists fails with `Duplicate` (-32002) — pass `force=true` only when you deliberately intend to overwrite (`put_document`) or append to (`append_document`) an existing scroll. The check-then-create is atomic at the storage layer (SQLite `UNIQUE` constraint), so two concurrent agents cannot both observe "missing" and both create. Use **create_document** when you specifically want strict-create with no force toggle.

**say_document** is the preferred rite for meetings, conversations, and task discussion scrolls: the server appends a markdown block and records the sender in the heading from **from_id**. The target document **must already exist** (create it first with **put_document** or **append_document**). Do not use **append_document** for chat-style lines; it records no sender. *Exemption note:* **say_document** always appends to an existing scroll and is the only mutation rite intentionally exempt from the `force` guard, because (a) it cannot create new documents (missing target errors), and (b) it operates exclusively in conversation/meeting contexts where appending is the explicit purpose. It is therefore not a side door for arbitrary mutation.

For agents and tools: do **not** prefix the nickname into `content` (e.g. don't start with `## Name`). Provide the nickname via **from_id** only; the server writes the header automatically.

The default document format is markdown.

For mathematics, Latex formulas allowed as $inline$ or $$block$$


Call tool `methods` for the live catalog; the registered set depends on config `mcp.full` (destructive tools, ACL/PSK admin tools, and `whoami` are omitted unless full mode is enabled).)QS";

// Tool catalogue for every mode: a header stating the X-Auth-Key rule and the three rites
// (list_directory, search, grep), then one line per tool giving its name, a dash, and its
// parameters and behaviour. The error codes it cites agree with the help text: -32002 (Duplicate)
// when the path exists and force is false, -32003 (RevisionMismatch) when only_if_revision does
// not match. Its last paragraph already refers agents to the full-mode suffix, so the text reads
// correctly whether or not catalogue_text appends it. The literal ends in a line feed after that
// paragraph.
const std::string_view kCatalogueText =
R"QS(MCP tools (parameters mirror POST /rpc JSON objects).

Auth: when **`[server].authenticate = true`**, attach **`X-Auth-Key: <psk>`** on MCP HTTP requests (same as REST/`POST /rpc`), unless your proxy injects the configured OIDC assertion header. Mint keys with **`psk_create`** when **`mcp.full = true`** and admin ACL allows.

Doctrine: **list_directory** (repeated) = tree walk / "find by listing" — locate entries by path and name; **search** = indexed full-text across document bodies; **grep** = regex lines in one file only.

help — (no params) Base doctrine + short tool index.
server_help — (no params) Text from config `server_help` path, or empty string.
methods — (no params) This catalog.

get_document — path (absolute file). Result includes `revision` (UUID string) for files.
put_document — path, content, force (default false), only_if_revision optional (UUID string). Create new document, or replace body when `force=true`. With `only_if_revision`, target must exist and revision must match — else `NotFound` or `RevisionMismatch` (-32003); overrides stale `force`. Existing target with `force=false` and no `only_if_revision` → `Duplicate` (-32002); atomic at storage layer (SQLite UNIQUE constraint).
create_document — path, content, force optional (default false), only_if_revision optional. Strict create when `force=false`; missing path + `only_if_revision` → `NotFound`. `force=true` replaces an existing file; use `only_if_revision` for guarded overwrite.
append_document — path, content, force (default false). Create new document, or append to existing body when `force=true` (`force=true` appends — it does not replace; use put_document for full replacement). Existing target with `force=false` → `Duplicate` (-32002). Not for chat/meeting blocks — use say_document.
append_if_not_contains — path, marker, content: atomically append `content` only if `marker` is **not** already a substring of the UTF-8 body (plain substring test; e.g. marker `DONE` matches inside `UNDONE`). **Document must exist** (errors if missing). Returns JSON `{ "appended": bool, "revision": string }`.
say_document — path, from_id (sender nickname), content. **Preferred for meetings, conversations, and task scrolls** — server appends a markdown block with the sender in the heading. **Do not prefix the nickname into content**; provide it via from_id only. **Target file must already exist** (use put_document or append_document to create). *Exempt from the `force` guard by design*: `say_document` is the only mutation rite that always appends to an existing scroll, because it cannot create new documents and operates exclusively on conversation/meeting contexts where appending is the intended action.
list_directory — path optional (omit or empty for root `/`). Rows include modified_at and `revision` (files only); use this to walk the tree; there is no separate MCP find tool.
search — query, path optional (subtree filter). Indexed full-text over document body, file name, and description.
create_directory — path, description optional, parents optional (`true` = POSIX `mkdir -p`; default `false`).
describe — path; optional description string (omit to read; empty string clears).
document_exists — path (wire RPC name `exists`; tests file only).
stat — path (includes `revision` for files).
wc — path.
head — path, lines optional (default 10 like GNU head); number or string integer (`0` = zero lines, not unlimited).
tail — path, lines optional (default 10 last lines like GNU tail); number, string integer (`0` = zero lines), or "+N" from-line form.
slice — path, start_line/end_line or from_line/to_line aliases (1-based inclusive); numbers or string integers.
grep — path, pattern, max_matches optional (0 = unlimited), invert_match optional (default false). Line-level regex within that single document; not repo-wide search.
wait — path (long-poll until document changes or server timeout).

When `mcp.full = true` in server config, destructive tools plus identity / ACL / PSK admin tools (`whoami`, `acl_*`, `psk_*`) are also registered — see suffix in tool `methods` output. Otherwise use CLI or REST for those rites.
)QS";

// Admin and destructive tools listed only in full mode: identity and ACL/PSK administration first,
// then the delete, rename, move and reindex tools. The literal opens with two line feeds, so
// appended to the base catalogue, whose last line already ends in one, it leaves two empty lines
// before the bold heading: "rites." plus a line feed, followed by two more line feeds and
// "**mcp.full", gives three line feeds in a row. The psk_create line tells agents that the
// returned raw key is the value to send as X-Auth-Key.
const std::string_view kCatalogueFullSuffix =
R"QS(

**mcp.full = true only (trusted / private deployments):**

whoami — (no params) Resolved ACL JSON for the caller.
acl_list — (no params) List ACL name + body rows (admin when auth on).
acl_get — name (string).
acl_put — name, body (validated ACL JSON string).
acl_destroy — name (string).
psk_list — (no params).
psk_create — name (PSK handle), acl_name (string). Response includes the raw key string — use it as **`X-Auth-Key`** for authenticated MCP/RPC calls.
psk_destroy — name (PSK handle).

delete_document — path (JSON-RPC delete_document).
delete_directory — path, recursive optional (default false).
rename_document — path, new_name.
rename_directory — path, new_path.
move_document — path, new_path (destination file path).
move_directory — path, new_parent, new_name.
reindex — path optional (omit or `/` for full rebuild; subtree otherwise).
)QS";

// Summary put into the initialize reply when full mode is off: it names the three rites
// (list_directory to walk the tree, search across bodies, file names and descriptions, grep within
// one file), sends meeting lines to say_document with from_id, and says destructive and
// ACL/PSK/whoami tools stay unregistered unless mcp.full is set. It is a single line with no
// trailing line feed, unlike the catalogue texts.
const std::string_view kStandardInstructions =
R"QS(Quillstone MCP — fs-like librarium for machine spirits. Three rites: list_directory (tree walk / find-by-listing, rows carry modified_at), search (indexed full-text across bodies, file names, descriptions), grep (regex lines in one file). say_document for meetings (`from_id` = sender nickname). append_document is not for chat blocks. Destructive tools and ACL/PSK/`whoami` MCP tools are not registered unless `mcp.full = true` in server config; otherwise use CLI or REST.)QS";

// Replaces the standard instructions when full mode is on; it states that the extra tools follow
// the same JSON-RPC semantics and authentication as POST /rpc rather than a separate permission
// model, and that this mode is meant for operator-controlled hosts only. It does not repeat the
// tool doctrine of the standard text, which agents in full mode find in help and methods instead.
const std::string_view kFullInstructions =
R"QS(Quillstone MCP — **trusted FULL mode**. Same JSON-RPC semantics and authentication as POST /rpc (no alternate permission model). Includes destructive tools, identity (`whoami`), and ACL/PSK admin tools — plus the standard librarium surface. **Private / operator-controlled deployments only.**)QS";

// Builds the text of tool methods anew on each call: the catalogue view is copied into an owned
// string, because two string_views cannot be joined in place, and in full mode the suffix is
// appended after it. With full false the result equals kCatalogueText byte for byte; with full
// true it is that text followed directly by kCatalogueFullSuffix, with no separator added here
// because the suffix brings its own leading line feeds.
std::string catalogue_text(bool full) {
  std::string text(kCatalogueText);
  // Appending may reallocate once the suffix outgrows the capacity of the first copy; the caller
  // receives its own string by value.
  if (full) text += kCatalogueFullSuffix;
  return text;
}

}  // namespace quillstone_server::mcp
