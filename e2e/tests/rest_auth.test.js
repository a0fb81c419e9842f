// REST and WebSocket routes with authentication on: refusals before authentication, 401,
// read and write checks, listings reduced to what the caller may see, the search scope
// rules and the check of every entry inside a subtree that a recursive delete removes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { acl, startPreparedServer } from '../lib/auth.js';
import { stopCleanly } from '../lib/server.js';

let server;
const keys = {};

before(async () => {
  server = await startPreparedServer(async (rpc) => {
    await rpc('acl_put', { name: 'root', body: acl({ read: [], write: [] }, undefined, true) });
    await rpc('acl_put', {
      name: 'team',
      body: acl({ read: ['/team', '/team/*'], write: ['/team', '/team/*'] }, { read: [], write: ['/team/vault/*'] }),
  });
  await rpc('acl_put', { name: 'reader', body: acl({ read: ['/team/pub.md'], write: [] }) });
  for (const [name, aclName] of [['admin-key', 'root'], ['team-key', 'team'], ['reader-key', 'reader']]) {
    keys[aclName] = (await rpc('psk_create', { name, acl_name: aclName })).key;
  }
  for (const path of ['/team/pub.md', '/team/vault/secret.md', '/team/open/a.md', '/other/o.md', '/top.md']) {
    await rpc('put_document', { path, content: `text of ${path}` });
  }
  });
});

after(async () => {
  if (server) {
    await stopCleanly(server);
  }
});

async function call(key, method, path, { body, headers = {} } = {}) {
  const h = { ...headers, ...(key ? { 'X-Auth-Key': keys[key] } : {}) };
  const r = await fetch(`${server.base}${path}`, { method, body, headers: h });
  return { status: r.status, text: await r.text() };
}

test('REST checks in order: framework refusals, credentials, rights', async () => {
  const json = { 'content-type': 'application/json' };
  const cases = [
    { name: 'test needs nothing', key: null, method: 'GET', path: '/api/test', status: 200, match: /"authenticate_api":true/ },
    { name: 'no key', key: null, method: 'GET', path: '/api/doc', status: 401, text: '{"error":"missing X-Auth-Key header"}' },
    { name: 'bad query before credentials', key: null, method: 'GET', path: '/api/doc/top.md?wait=yes', status: 400,
      match: /^Failed to deserialize query string: / },
    { name: 'content type before credentials', key: null, method: 'POST', path: '/api/doc', body: '{"name":"x"}',
      status: 415 },
    { name: 'valid body, no key', key: null, method: 'POST', path: '/api/doc', headers: json, body: '{"name":"x"}',
      status: 401 },
    { name: 'reader lists only the way to its document', key: 'reader', method: 'GET', path: '/api/doc', status: 200,
      match: /^\[\{[^\]]*"name":"team"[^\]]*\}\]$/ },
    { name: 'reader reads its document', key: 'reader', method: 'GET', path: '/api/doc/team/pub.md', status: 200 },
    { name: 'reader refused an existing document', key: 'reader', method: 'GET', path: '/api/doc/team/vault/secret.md',
      status: 403, text: '{"error":"read denied"}' },
    { name: 'reader gets 404 for a missing one', key: 'reader', method: 'GET', path: '/api/doc/team/none.md', status: 404 },
    { name: 'reader may not write', key: 'reader', method: 'PUT', path: '/api/doc/b/x', body: 'x', status: 403,
      text: '{"error":"write denied"}' },
    { name: 'nothing was created', key: 'root', method: 'GET', path: '/api/doc/b', status: 404 },
    { name: 'reader may not create directories', key: 'reader', method: 'POST', path: '/api/doc', headers: json,
      body: '{"name":"mine"}', status: 403, text: '{"error":"write denied"}' },
    { name: 'team may not delete a subtree holding protected entries', key: 'team', method: 'DELETE',
      path: '/api/doc/team/vault?recursive=true', status: 403, text: '{"error":"write denied"}' },
    { name: 'the protected entry stays', key: 'root', method: 'GET', path: '/api/doc/team/vault/secret.md', status: 200 },
    { name: 'team deletes an open subtree', key: 'team', method: 'DELETE', path: '/api/doc/team/open?recursive=true',
      status: 204 },
    { name: 'admin deletes the protected subtree', key: 'root', method: 'DELETE',
      path: '/api/doc/team/vault?recursive=true', status: 204 },
    { name: 'reader searches a directory on its way', key: 'reader', method: 'GET', path: '/api/search?q=text&dir=/team',
      status: 200, text: '[]' },
    { name: 'reader may not search elsewhere', key: 'reader', method: 'GET', path: '/api/search?q=text&dir=/other',
      status: 403, text: '{"error":"read denied"}' },
    { name: 'reader may not search a document it cannot read', key: 'reader', method: 'GET',
      path: '/api/search?q=text&dir=/top.md', status: 403, text: '{"error":"read denied"}' },
    { name: 'reader searches the whole tree', key: 'reader', method: 'GET', path: '/api/search?q=text', status: 200 },
  ];
  for (const c of cases) {
    const r = await call(c.key, c.method, c.path, { body: c.body, headers: c.headers });
    assert.equal(r.status, c.status, `${c.name}: ${r.text}`);
    if (c.text !== undefined) assert.equal(r.text, c.text, c.name);
    if (c.match) assert.match(r.text, c.match, c.name);
  }
});

test('the WebSocket channel authenticates at the upgrade and checks each message', async () => {
  const plain = await fetch(`${server.base}/ws`);
  assert.equal(plain.status, 400, 'upgrade checks come before credentials');

  const refused = new WebSocket(`ws://127.0.0.1:${server.port}/ws`);
  const reply = await new Promise((ok) => {
    refused.on('unexpected-response', (_req, res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => ok({ status: res.statusCode, type: res.headers['content-type'], text }));
    });
    refused.on('error', () => {});
  });
  assert.deepEqual(reply, { status: 401, type: 'text/plain; charset=utf-8', text: 'unauthorized: missing X-Auth-Key header' });

  const ws = new WebSocket(`ws://127.0.0.1:${server.port}/ws`, { headers: { 'X-Auth-Key': keys.reader } });
  const frames = [];
  const waiters = [];
  ws.on('message', (d) => {
    const f = JSON.parse(d.toString());
    const w = waiters.shift();
    if (w) w(f);
    else frames.push(f);
  });
  await new Promise((ok, fail) => {
    ws.once('open', ok);
    ws.once('error', fail);
  });
  const next = () => (frames.length ? Promise.resolve(frames.shift()) : new Promise((r) => waiters.push(r)));
  const cases = [
    [{ op: 'subscribe', path: '/team/pub.md', lines: 1 }, { data: 'text of /team/pub.md', op: 'reset', path: '/team/pub.md' }],
    [{ op: 'subscribe', path: '/top.md', lines: 1 }, { message: 'forbidden: read denied', op: 'error' }],
    [{ op: 'append', path: '/team/pub.md', data: 'x' }, { message: 'forbidden: write denied', op: 'error' }],
    [{ op: 'say', path: '/team/pub.md', from_id: 'me', data: 'x' }, { message: 'forbidden: write denied', op: 'error' }],
  ];
  for (const [msg, want] of cases) {
    ws.send(JSON.stringify(msg));
    assert.deepEqual(await next(), want, JSON.stringify(msg));
  }
  ws.close();
});
