// POST /rpc against the real binary with authentication on: callers without credentials,
// access keys made with psk_create, the admin flag, ACL checks on paths and the checks on
// every entry of a subtree that a recursive delete, a rename, a move or a copy touches.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { acl, startPreparedServer } from '../lib/auth.js';
import { stopCleanly } from '../lib/server.js';

let server;
const keys = {};

async function rpc(base, key, method, params) {
  const headers = key ? { 'X-Auth-Key': key } : {};
  const body = JSON.stringify({ jsonrpc: '2.0', method, params, id: 1 });
  const r = await fetch(`${base}/rpc`, { method: 'POST', body, headers });
  assert.equal(r.status, 200);
  return r.json();
}

before(async () => {
  // Prepare ACLs, keys and a tree with authentication off, then serve the same database
  // with authentication on.
  server = await startPreparedServer(async (prep) => {
    await prep('acl_put', { name: 'root', body: acl({ read: [], write: [] }, undefined, true) });
    await prep('acl_put', {
      name: 'team',
      body: acl({ read: ['/team', '/team/*', '/dest', '/dest/*'], write: ['/team', '/team/*', '/dest', '/dest/*'] },
        { read: ['/team/vault/*'], write: ['/team/vault/*'] }),
    });
    await prep('acl_put', { name: 'reader', body: acl({ read: ['/team/pub.md'], write: [] }) });
    for (const [name, aclName] of [['admin-key', 'root'], ['team-key', 'team'], ['reader-key', 'reader']]) {
      const made = await prep('psk_create', { name, acl_name: aclName });
      assert.match(made.key, /^[A-Za-z0-9]{44}$/);
      keys[aclName] = made.key;
    }
    for (const path of ['/team/pub.md', '/team/vault/secret.md', '/team/open/a.md', '/team/open/sub/b.md']) {
      await prep('put_document', { path, content: `text of ${path}` });
    }
    await prep('create_directory', { path: '/dest' });
  });
});

after(async () => {
  if (server) {
    await stopCleanly(server);
  }
});

test('callers without credentials reach only test', async () => {
  const cases = [
    ['test', undefined, null],
    ['unknown_method', undefined, { code: -32001, message: 'missing X-Auth-Key header' }],
    ['cat', { path: '/team/pub.md' }, { code: -32001, message: 'missing X-Auth-Key header' }],
  ];
  for (const [method, params, error] of cases) {
    const reply = await rpc(server.base, null, method, params);
    if (error) assert.deepEqual(reply.error, error, method);
    else assert.equal(reply.result.authenticate_api, true, method);
  }
  const wrong = await rpc(server.base, 'x'.repeat(44), 'whoami');
  assert.equal(wrong.error.code, -32001);
});

test('a key made with psk_create authenticates as its ACL', async () => {
  const me = await rpc(server.base, keys.team, 'whoami');
  assert.equal(me.result.acl, 'team');
  assert.equal(me.result.admin, false);
  const unknown = await rpc(server.base, keys.team, 'Cat');
  assert.deepEqual(unknown.error, { code: -32601, message: 'unknown method: Cat' });
});

test('administration needs the admin flag', async () => {
  const methods = [
    ['reindex', { path: 5 }],
    ['acl_list', undefined],
    ['acl_get', { name: 'team' }],
    ['acl_put', { name: 'x', body: acl({ read: [], write: [] }) }],
    ['acl_destroy', { name: 'reader' }],
    ['psk_list', undefined],
    ['psk_create', { name: 'k9', acl_name: 'team' }],
    ['psk_destroy', { name: 'team-key' }],
  ];
  for (const [method, params] of methods) {
    const denied = await rpc(server.base, keys.team, method, params);
    assert.deepEqual(denied.error, { code: -32004, message: 'ACL administration requires admin' }, method);
  }
  const missingName = await rpc(server.base, keys.team, 'acl_get', {});
  assert.deepEqual(missingName.error, { code: -32602, message: 'missing string param name' }, 'parameters come first');

  const list = await rpc(server.base, keys.root, 'psk_list');
  assert.deepEqual(list.result.map((r) => r.name).sort(), ['admin-key', 'reader-key', 'team-key']);
  assert.ok(list.result.every((r) => Object.keys(r).join() === 'acl_name,name'), 'no key text or digest listed');
  const made = await rpc(server.base, keys.root, 'psk_create', { name: 'fresh', acl_name: 'reader' });
  assert.match(made.result.key, /^[A-Za-z0-9]{44}$/);
  const fresh = await rpc(server.base, made.result.key, 'whoami');
  assert.equal(fresh.result.acl, 'reader');
  assert.equal((await rpc(server.base, keys.root, 'reindex')).result, null);
});

test('path checks: reads, writes, listings and exists', async () => {
  const reader = keys.reader;
  assert.equal((await rpc(server.base, reader, 'cat', { path: '/team/pub.md' })).result.content, 'text of /team/pub.md');
  assert.deepEqual((await rpc(server.base, reader, 'cat', { path: '/team/open/a.md' })).error,
    { code: -32004, message: 'read denied' });
  assert.deepEqual((await rpc(server.base, reader, 'put_document', { path: '/team/new.md', content: 'x' })).error,
    { code: -32004, message: 'write denied' });
  assert.equal((await rpc(server.base, reader, 'exists', { path: '/team/none.md' })).result, false);
  assert.deepEqual((await rpc(server.base, reader, 'exists', { path: '/team/open/a.md' })).error,
    { code: -32004, message: 'read denied' });
  const searches = [
    ['a directory on the way to a readable entry', { query: 'text', path: '/team' }, null],
    ['a directory out of sight', { query: 'text', path: '/dest' }, { code: -32004, message: 'read denied' }],
    ['an unreadable document', { query: 'text', path: '/team/open/a.md' }, { code: -32004, message: 'read denied' }],
    ['the whole store', { query: 'text', path: '//' }, null],
  ];
  for (const [name, params, error] of searches) {
    const reply = await rpc(server.base, reader, 'search', params);
    if (error) assert.deepEqual(reply.error, error, name);
    else assert.ok(Array.isArray(reply.result), name);
  }
  assert.deepEqual((await rpc(server.base, reader, 'list_directory', { path: '/dest' })).result, []);
  const listing = await rpc(server.base, reader, 'list_directory', { path: '/team' });
  assert.deepEqual(listing.result.map((r) => r.name), ['pub.md']);
  const created = await rpc(server.base, reader, 'create_document', { path: '/team/x.md', content: '', only_if_revision: 'bad' });
  assert.deepEqual(created.error, { code: -32004, message: 'write denied' }, 'create checks access before the revision');
  const put = await rpc(server.base, reader, 'put_document', { path: '/team/x.md', content: '', only_if_revision: 'bad' });
  assert.deepEqual(put.error, { code: -32602, message: 'param only_if_revision: invalid uuid' }, 'put reads the revision first');
  const renamed = await rpc(server.base, keys.team, 'rename_document', { path: '/team/pub.md', new_name: 'x' });
  assert.equal(renamed.error, undefined);
  const back = await rpc(server.base, keys.team, 'rename_document', { path: '/team/x', new_name: 'pub.md' });
  assert.equal(back.error, undefined);
});

test('subtree operations check every entry inside the subtree', async () => {
  const team = keys.team;
  const denied = { code: -32004, message: 'write denied' };
  const cases = [
    ['recursive delete over a protected entry', 'delete_directory', { path: '/team', recursive: true }, denied],
    ['rename over a protected entry', 'rename_directory', { path: '/team', new_path: '/team2' }, denied],
    ['move over a protected entry', 'move_directory', { path: '/team', new_parent: '/dest', new_name: 'team' }, denied],
    ['move into a protected subtree', 'move_directory', { path: '/team/open', new_parent: '/team/vault', new_name: 'open' }, denied],
    ['recursive copy reading a protected entry', 'copy_entries', { src: '/team', dst: '/dest', recursive: true },
      { code: -32004, message: 'read denied' }],
  ];
  for (const [name, method, params, error] of cases) {
    const reply = await rpc(server.base, team, method, params);
    assert.deepEqual(reply.error, error, name);
  }
  // Nothing changed.
  const root = await rpc(server.base, keys.root, 'exists', { path: '/team/vault/secret.md' });
  assert.equal(root.result, true);
  assert.equal((await rpc(server.base, keys.root, 'exists', { path: '/dest/team/pub.md' })).result, false);

  // Subtrees without protected entries go through.
  assert.equal((await rpc(server.base, team, 'copy_entries', { src: '/team/open', dst: '/dest', recursive: true })).result, null);
  assert.equal((await rpc(server.base, team, 'exists', { path: '/dest/open/sub/b.md' })).result, true);
  assert.equal((await rpc(server.base, team, 'move_directory', { path: '/dest/open', new_parent: '/team', new_name: 'moved' })).result, null);
  assert.equal((await rpc(server.base, team, 'delete_directory', { path: '/team/moved', recursive: true })).result, null);
  // The administrator is not limited.
  assert.equal((await rpc(server.base, keys.root, 'copy_entries', { src: '/team', dst: '/dest', recursive: true })).result, null);
  assert.equal((await rpc(server.base, keys.root, 'exists', { path: '/dest/team/vault/secret.md' })).result, true);
});
