// Every call the application makes to the server. API calls merge the extra headers that the
// key gate installs (nothing, or the pre-shared key); the probe and the key check send their
// own headers only.

let extraHeaders = {};

export function setExtraHeaders(headers) {
  extraHeaders = headers ? { ...headers } : {};
}

// "/a b/c#d" -> "/a%20b/c%23d"; "" and "/" stay the root.
export function encodePath(path) {
  const trimmed = String(path ?? '').trim();
  if (trimmed === '' || trimmed === '/') return '/';
  const names = trimmed.replace(/^\/+/, '').split('/').filter((n) => n !== '');
  if (names.length === 0) return '/';
  return '/' + names.map((n) => encodeURIComponent(n)).join('/');
}

function docUrl(path) {
  const p = encodePath(path);
  return p === '/' ? '/api/doc' : '/api/doc' + p;
}

function apiFetch(url, init = {}) {
  return fetch(url, { ...init, headers: { ...(init.headers ?? {}), ...extraHeaders } });
}

const JSON_HEADERS = { 'Content-Type': 'application/json' };

export async function probeServer() {
  const res = await fetch('/api/test');
  if (!res.ok) throw new Error('api/test failed: ' + res.status);
  return res.json();
}

// GET /api/whoami with nothing but the given headers; resolves to the Response.
export function whoamiWith(headers) {
  return fetch('/api/whoami', { headers: { ...headers } });
}

export async function listDirectory(path) {
  const res = await apiFetch(docUrl(path));
  if (!res.ok) throw new Error('list_directory failed: ' + res.status);
  const body = await res.json();
  if (!Array.isArray(body)) throw new Error('list_directory: expected array');
  return body;
}

export async function readDocument(path) {
  const res = await apiFetch(docUrl(path));
  if (!res.ok) throw new Error('get_document failed: ' + res.status);
  const body = await res.json();
  return typeof body?.content === 'string' ? body.content : '';
}

export async function createDirectory(path) {
  const res = await apiFetch('/api/doc', {
    method: 'POST',
    headers: JSON_HEADERS,
    body: JSON.stringify({ path, description: null, parents: false }),
  });
  if (!res.ok) throw new Error('create_directory failed: ' + res.status);
}

export async function saveDocument(path, text) {
  const res = await apiFetch(docUrl(path), {
    method: 'PUT',
    headers: { 'Content-Type': 'text/plain; charset=utf-8' },
    body: text,
  });
  if (!res.ok) {
    let reply = '';
    try {
      reply = (await res.text()).trim();
    } catch {
      reply = '';
    }
    throw new Error(reply || 'put_document failed: ' + res.status);
  }
}

export async function deleteEntry(path, isDirectory) {
  const res = await apiFetch(docUrl(path) + (isDirectory ? '?recursive=true' : ''), { method: 'DELETE' });
  if (!res.ok) throw new Error('delete failed: ' + res.status);
}

// An empty query asks nothing and finds nothing.
export async function searchDocuments(query, dir) {
  const q = String(query ?? '').trim();
  if (q === '') return [];
  const params = new URLSearchParams({ q });
  if (dir != null) params.set('dir', dir);
  const res = await apiFetch('/api/search?' + params.toString());
  if (!res.ok) throw new Error('search failed: ' + res.status);
  const body = await res.json();
  if (!Array.isArray(body)) throw new Error('search: expected array');
  return body;
}

export async function rpc(method, params = {}) {
  const res = await apiFetch('/rpc', {
    method: 'POST',
    headers: JSON_HEADERS,
    body: JSON.stringify({ jsonrpc: '2.0', method, params, id: Date.now() }),
  });
  if (!res.ok) throw new Error('rpc ' + method + ' failed: ' + res.status);
  const body = await res.json();
  if (body && body.error) {
    const message = typeof body.error.message === 'string' ? body.error.message.trim() : '';
    throw new Error(message || 'rpc ' + method + ' failed');
  }
  if (!body || !('result' in body)) throw new Error('rpc ' + method + ' invalid response');
  return body.result;
}

// The parent of an absolute path ("/" for top-level entries and the root).
export function parentPath(path) {
  const i = path.lastIndexOf('/');
  return i <= 0 ? '/' : path.slice(0, i);
}

export function childPath(dir, name) {
  return dir === '/' ? '/' + name : dir + '/' + name;
}

export function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}
