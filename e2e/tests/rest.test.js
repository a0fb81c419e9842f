// The REST document and search API over real HTTP against the server binary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { request as httpRequest } from 'node:http';
import { startServer, stopCleanly } from '../lib/server.js';

let server;

before(async () => {
  server = await startServer({ server: ['timeout = 1'] });
});

after(async () => {
  await stopCleanly(server);
});

// One request with exact bytes: the path is sent as given (no normalisation), the body as a
// Buffer, and no content type unless one is named.
function send(method, path, { body, headers = {} } = {}) {
  return new Promise((ok, fail) => {
    const data = body == null ? null : Buffer.isBuffer(body) ? body : Buffer.from(body);
    const req = httpRequest(
      {
        host: '127.0.0.1',
        port: server.port,
        method,
        path,
        headers: { ...headers, ...(data ? { 'content-length': data.length } : {}) },
      },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => ok({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString() }));
      },
    );
    req.on('error', fail);
    if (data) req.write(data);
    req.end();
  });
}

const json = { 'content-type': 'application/json' };
const form = { 'content-type': 'application/x-www-form-urlencoded' };

async function content(path) {
  const r = await send('GET', `/api/doc${path}`);
  assert.equal(r.status, 200, `${path}: ${r.text}`);
  return JSON.parse(r.text).content;
}

test('route cases answer their exact statuses and bodies', async () => {
  // Each case runs in order on one shared tree; `text` is the exact body, `match` a pattern.
  const cases = [
    { name: 'create directory by name', method: 'POST', path: '/api/doc', headers: json, body: '{"name":"notes"}',
      status: 201, location: '/api/doc/notes', text: '{"id":2,"path":"/notes"}' },
    { name: 'create nested directory by path', method: 'POST', path: '/api/doc', headers: json,
      body: '{"path":"  docs/sub  ","parents":true}', status: 201, location: '/api/doc/docs/sub' },
    { name: 'directory body of wrong type', method: 'POST', path: '/api/doc', headers: json, body: '{"parents":"yes"}',
      status: 422, match: /^Failed to deserialize the JSON body into the target type: / },
    { name: 'directory body not JSON', method: 'POST', path: '/api/doc', headers: json, body: '{',
      status: 400, match: /^Failed to parse the request body as JSON: / },
    { name: 'directory body without JSON type', method: 'POST', path: '/api/doc', body: '{"name":"x"}',
      status: 415, text: 'Expected request with `Content-Type: application/json`' },
    { name: 'doubled slash', method: 'POST', path: '/api/doc', headers: json, body: '{"path":"/a//b"}',
      status: 400, text: '{"error":"path must not contain empty segment (//)"}' },
    { name: 'neither path nor name', method: 'POST', path: '/api/doc', headers: json, body: '{}',
      status: 400, text: '{"error":"missing path or name"}' },
    { name: 'legacy create', method: 'POST', path: '/api/doc/notes', headers: json,
      body: '{"name":"a.md","content":"x"}', status: 201, location: '/api/doc/notes/a.md', text: '' },
    { name: 'legacy create again', method: 'POST', path: '/api/doc/notes', headers: json,
      body: '{"name":"a.md","content":"x"}', status: 409, text: '{"error":"name already exists in directory"}' },
    { name: 'legacy create under the root', method: 'POST', path: '/api/doc/%2F', headers: json,
      body: '{"name":"r.md","content":"r"}', status: 201, location: '/api/doc/r.md' },
    { name: 'legacy create with extra member', method: 'POST', path: '/api/doc/notes', headers: json,
      body: '{"name":"b.md","content":"x","extra":1}', status: 422,
      match: /unknown field `extra`, expected `name` or `content`/ },
    { name: 'legacy create with digit name', method: 'POST', path: '/api/doc/notes', headers: json,
      body: '{"name":"7","content":"x"}', status: 400, text: '{"error":"name must not be a pure decimal number"}' },
    { name: 'legacy create in missing directory', method: 'POST', path: '/api/doc/nope', headers: json,
      body: '{"name":"b.md","content":"x"}', status: 404, text: '{"error":"/nope"}' },
    { name: 'put creates parents', method: 'PUT', path: '/api/doc/p/q/r.md', headers: { 'content-type': 'text/plain' },
      body: 'hello', status: 204, text: '' },
    { name: 'put onto a directory', method: 'PUT', path: '/api/doc/notes', body: 'x', status: 409,
      text: '{"error":"name already exists in directory"}' },
    { name: 'put of the root', method: 'PUT', path: '/api/doc//', body: 'x', status: 400,
      text: '{"error":"path must name an entry under root (not / alone)"}' },
    { name: 'form with unknown key', method: 'PUT', path: '/api/doc/notes/f.md', headers: form,
      body: 'content=x&other=1', status: 400, text: '{"error":"unknown field `other`, expected `content`"}' },
    { name: 'patch with empty body', method: 'PATCH', path: '/api/doc/notes/a.md', body: '', status: 400,
      text: '{"error":"empty body"}' },
    { name: 'read a document', method: 'GET', path: '/api/doc/notes/a.md', status: 200,
      match: /^\{"accessed_at":\d+,"content":"x","created_at":\d+,"id":\d+,"modified_at":\d+,"path":"\/notes\/a\.md","revision":"[0-9a-f-]{36}","size_bytes":1\}$/ },
    { name: 'list a directory', method: 'GET', path: '/api/doc/notes?wait=true', status: 200,
      match: /^\[\{"accessed_at":\d+,"created_at":\d+,"description":null,"id":\d+,"kind":1,"modified_at":\d+,"name":"a\.md","recursive_file_count":0,"revision":"[0-9a-f-]{36}","size_bytes":1\}\]$/ },
    { name: 'list the root by a slash tail', method: 'GET', path: '/api/doc//', status: 200, match: /"name":"docs".*"name":"notes".*"name":"r\.md"/ },
    { name: 'trailing slash', method: 'GET', path: '/api/doc/notes/', status: 400,
      text: '{"error":"non-root path must not end with /"}' },
    { name: 'nothing there', method: 'GET', path: '/api/doc/none', status: 404, text: '{"error":"/none"}' },
    { name: 'bad wait value', method: 'GET', path: '/api/doc/notes/a.md?wait=yes', status: 400,
      text: 'Failed to deserialize query string: wait: provided string was not `true` or `false`' },
    { name: 'wait twice', method: 'GET', path: '/api/doc/notes/a.md?wait=true&wait=true', status: 400,
      text: 'Failed to deserialize query string: duplicate field `wait`' },
    { name: 'invalid UTF-8 tail', method: 'GET', path: '/api/doc/%FF', status: 400, match: /^Invalid URL: / },
    { name: 'delete non-empty directory', method: 'DELETE', path: '/api/doc/notes', status: 409,
      text: '{"error":"directory is not empty"}' },
    { name: 'delete with bad recursive', method: 'DELETE', path: '/api/doc/notes?recursive=1', status: 400,
      match: /^Failed to deserialize query string: / },
    { name: 'delete the root', method: 'DELETE', path: '/api/doc/%20', status: 400, text: '{"error":"cannot delete root"}' },
    { name: 'delete nothing', method: 'DELETE', path: '/api/doc/none', status: 404, text: '{"error":"/none"}' },
    { name: 'delete a document', method: 'DELETE', path: '/api/doc/r.md', status: 204, text: '' },
    { name: 'delete an empty directory', method: 'DELETE', path: '/api/doc/docs/sub?recursive=false', status: 204 },
    { name: 'delete recursively', method: 'DELETE', path: '/api/doc/p?recursive=true', status: 204 },
    { name: 'deleted subtree is gone', method: 'GET', path: '/api/doc/p/q/r.md', status: 404 },
    { name: 'search the whole tree', method: 'GET', path: '/api/search?q=apple', status: 200, match: /^\[.*\]$/ },
    { name: 'search without q', method: 'GET', path: '/api/search?dir=/notes', status: 400,
      text: 'Failed to deserialize query string: missing field `q`' },
    { name: 'search an empty dir', method: 'GET', path: '/api/search?q=a&dir=', status: 400,
      text: '{"error":"path must not be empty"}' },
    { name: 'search a missing dir', method: 'GET', path: '/api/search?q=a&dir=/nope', status: 404 },
    { name: 'search above the root', method: 'GET', path: '/api/search?q=a&dir=/a/../..', status: 400,
      text: '{"error":"path escapes above root (..)"}' },
    { name: 'search a subtree without slash', method: 'GET', path: '/api/search?q=a&dir=notes/', status: 200 },
    { name: 'search a document', method: 'GET', path: '/api/search?q=a&dir=/notes/a.md', status: 200 },
    { name: 'search body with extra member', method: 'POST', path: '/api/search', headers: json,
      body: '{"q":"a","x":1}', status: 400, match: /unknown field `x`/ },
    { name: 'search body null dir', method: 'POST', path: '/api/search', body: '{"q":"a","dir":null}', status: 200 },
    { name: 'search empty body', method: 'POST', path: '/api/search', body: '', status: 400, match: /EOF while parsing/ },
    { name: 'search form with unknown key', method: 'POST', path: '/api/search', headers: form, body: 'q=apple&x=1',
      status: 400, text: '{"error":"unknown field `x`, expected `q` or `dir`"}' },
    { name: 'search multipart without q', method: 'POST', path: '/api/search',
      headers: { 'content-type': 'multipart/form-data; boundary=B' },
      body: '--B\r\nContent-Disposition: form-data; name="other"\r\n\r\nx\r\n--B--\r\n', status: 400,
      text: '{"error":"multipart field q required"}' },
    { name: 'search multipart', method: 'POST', path: '/api/search',
      headers: { 'content-type': 'multipart/form-data; boundary=B' },
      body: '--B\r\nContent-Disposition: form-data; name="q"\r\n\r\nx\r\n--B\r\nContent-Disposition: form-data; name="other"\r\n\r\ny\r\n--B--\r\n',
      status: 200 },
    { name: 'wrong method', method: 'PUT', path: '/api/search', status: 405, allow: 'GET,HEAD,POST' },
  ];
  for (const c of cases) {
    const r = await send(c.method, c.path, { body: c.body, headers: c.headers });
    assert.equal(r.status, c.status, `${c.name}: ${r.text}`);
    if (c.text !== undefined) assert.equal(r.text, c.text, c.name);
    if (c.match) assert.match(r.text, c.match, c.name);
    if (c.location) assert.equal(r.headers.location, c.location, c.name);
    if (c.allow) assert.equal(r.headers.allow, c.allow, c.name);
  }
});

test('document texts after put and patch', async () => {
  const cases = [
    { name: 'patch onto an empty document', setup: '', patch: 'b', want: '\nb' },
    { name: 'patch onto a', setup: 'a', patch: 'b', want: 'a\nb' },
    { name: 'patch onto a line', setup: 'a\n', patch: 'b', want: 'a\nb' },
    { name: 'put of only line breaks', setup: '\r\n\r\n', want: '' },
    { name: 'put keeps trailing breaks', setup: 'a\n\n', want: 'a\n\n' },
    { name: 'put of a JSON object', setup: '{"content":"x"}', want: 'x' },
    { name: 'put of a JSON object with more', setup: '{"content":"x","other":1}', want: '{"content":"x","other":1}' },
    { name: 'put of invalid UTF-8', setup: Buffer.from([0x61, 0xff, 0x62]), want: 'a\ufffdb' },
  ];
  let i = 0;
  for (const c of cases) {
    const path = `/texts/t${i++}.md`;
    const put = await send('PUT', `/api/doc${path}`, { body: c.setup });
    assert.equal(put.status, 204, `${c.name}: ${put.text}`);
    if (c.patch !== undefined) {
      const patch = await send('PATCH', `/api/doc${path}`, { body: c.patch });
      assert.equal(patch.status, 204, `${c.name}: ${patch.text}`);
    }
    assert.equal(await content(path), c.want, c.name);
  }
  const created = await send('PATCH', '/api/doc/texts/new/n.md', { body: 'b' });
  assert.equal(created.status, 204);
  assert.equal(await content('/texts/new/n.md'), 'b');
});

test('a Location with a control character is percent-encoded after the create', async () => {
  // %0A in the route tail reaches the handler as a line feed inside the directory name.
  const dir = await send('POST', '/api/doc', { headers: json, body: '{"name":"l\\nx"}' });
  assert.equal(dir.status, 201, dir.text);
  assert.equal(dir.headers.location, '/api/doc/l%0Ax');
  const doc = await send('POST', '/api/doc/l%0Ax', { headers: json, body: '{"name":"d.md","content":"c"}' });
  assert.equal(doc.status, 201, doc.text);
  assert.equal(doc.headers.location, '/api/doc/l%0Ax/d.md');
});

test('a wait answers 204 after an append and 504 after its time-out', async () => {
  assert.equal((await send('PUT', '/api/doc/wait/w.md', { body: 'a' })).status, 204);
  const waiting = send('GET', '/api/doc/wait/w.md?wait=true');
  // The append is retried until the wait has answered, so the test does not depend on when
  // the wait subscribed; every append also bumps the counter the wait listens to.
  let answered = null;
  waiting.then((r) => (answered = r));
  while (answered == null) {
    assert.equal((await send('PATCH', '/api/doc/wait/w.md', { body: 'x' })).status, 204);
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.equal(answered.status, 204);
  assert.equal(answered.text, '');
  assert.equal(answered.headers['content-type'], undefined);

  const timedOut = await send('GET', '/api/doc/wait/w.md?wait=true');
  assert.equal(timedOut.status, 504);
  assert.equal(timedOut.text, '');
});
