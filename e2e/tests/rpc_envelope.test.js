// POST /rpc against the real binary with authentication off: the envelope's exact replies
// and one main path and one characteristic error for every method.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, stopCleanly } from '../lib/server.js';

let server;

async function post(body) {
  const r = await fetch(`${server.base}/rpc`, { method: 'POST', body });
  assert.equal(r.status, 200, `status for ${body}`);
  assert.equal(r.headers.get('content-type'), 'application/json');
  return r.text();
}

let nextId = 100;
async function call(method, params) {
  const id = nextId++;
  const request = { jsonrpc: '2.0', method, id };
  if (params !== undefined) request.params = params;
  const reply = JSON.parse(await post(JSON.stringify(request)));
  assert.equal(reply.id, id);
  return reply;
}

async function ok(method, params) {
  const reply = await call(method, params);
  assert.ok(!('error' in reply), `${method} ${JSON.stringify(params)}: ${JSON.stringify(reply.error)}`);
  return reply.result;
}

async function err(method, params) {
  const reply = await call(method, params);
  assert.ok('error' in reply, `${method} ${JSON.stringify(params)} succeeded: ${JSON.stringify(reply.result)}`);
  return reply.error;
}

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

before(async () => {
  server = await startServer({ server: ['timeout = 1'] });
});

after(async () => {
  await stopCleanly(server);
});

test('envelope replies are exact bodies', async () => {
  const cases = [
    ['empty body', '', '{"error":{"code":-32700,"message":"EOF while parsing a value at line 1 column 0"},"id":null,"jsonrpc":"2.0"}'],
    ['version with a trailing blank', '{"jsonrpc":"2.0 ","method":"test","id":1}',
      '{"error":{"code":-32600,"message":"invalid jsonrpc version"},"id":1,"jsonrpc":"2.0"}'],
    ['version 1.0', '{"jsonrpc":"1.0","method":"test","id":"v"}',
      '{"error":{"code":-32600,"message":"invalid jsonrpc version"},"id":"v","jsonrpc":"2.0"}'],
    ['version as a number', '{"jsonrpc":2.0,"method":"test","id":1}',
      '{"error":{"code":-32700,"message":"invalid type: floating point `2.0`, expected a string at line 1 column 14"},"id":null,"jsonrpc":"2.0"}'],
    ['unknown member', '{"jsonrpc":"2.0","method":"test","id":7,"x":1}',
      '{"error":{"code":-32700,"message":"unknown field `x`, expected one of `jsonrpc`, `method`, `params`, `id` at line 1 column 43"},"id":null,"jsonrpc":"2.0"}'],
    ['batch', '[{"jsonrpc":"2.0","method":"test","id":1}]',
      '{"error":{"code":-32700,"message":"invalid type: map, expected a string at line 1 column 1"},"id":null,"jsonrpc":"2.0"}'],
    ['unknown method', '{"jsonrpc":"2.0","method":"Cat","id":2}',
      '{"error":{"code":-32601,"message":"unknown method: Cat"},"id":2,"jsonrpc":"2.0"}'],
    ['name with a blank', '{"jsonrpc":"2.0","method":"cat ","id":2}',
      '{"error":{"code":-32601,"message":"unknown method: cat "},"id":2,"jsonrpc":"2.0"}'],
    ['no id', '{"jsonrpc":"2.0","method":"exists","params":{"path":"/nope"}}', '{"id":null,"jsonrpc":"2.0","result":false}'],
    ['string id', '{"jsonrpc":"2.0","method":"exists","params":{"path":"/nope"},"id":"abc"}',
      '{"id":"abc","jsonrpc":"2.0","result":false}'],
    ['object id', '{"jsonrpc":"2.0","method":"exists","params":{"path":"/nope"},"id":{"b":1,"a":[2]}}',
      '{"id":{"a":[2],"b":1},"jsonrpc":"2.0","result":false}'],
    ['positional form', '["2.0","exists",{"path":"/nope"},12]', '{"id":12,"jsonrpc":"2.0","result":false}'],
    ['params array reaches the method as an empty object', '{"jsonrpc":"2.0","method":"wc","params":["/a"],"id":3}',
      '{"error":{"code":-32602,"message":"missing string param path"},"id":3,"jsonrpc":"2.0"}'],
    ['test with a parameter', '{"jsonrpc":"2.0","method":"test","params":{"x":null},"id":4}',
      '{"error":{"code":-32602,"message":"test: no parameters allowed"},"id":4,"jsonrpc":"2.0"}'],
    ['not found keeps its prefix', '{"jsonrpc":"2.0","method":"cat","params":{"path":"/missing.md"},"id":5}',
      '{"error":{"code":-32603,"message":"not found: /missing.md"},"id":5,"jsonrpc":"2.0"}'],
  ];
  for (const [name, body, expected] of cases) {
    assert.equal(await post(body), expected, name);
  }
});

test('test answers the server information, keys in byte order', async () => {
  const text = await post('{"jsonrpc":"2.0","method":"test","id":1}');
  assert.match(text, /^\{"id":1,"jsonrpc":"2\.0","result":\{"authenticate_api":false,"oidc_enabled":false,"product_name":"quillstone","product_version":"0\.1\.7","uptime":\d+\}\}$/);
});

test('document methods: main paths', async () => {
  const put = await ok('put_document', { path: 'notes/a.md', content: 'one\ntwo\nthree\nfour\n' });
  assert.match(put.revision, uuid);
  const ref = await ok('get_document_ref', { path: '/notes/a.md' });
  assert.equal(ref.revision, put.revision, 'the put reports the revision it stored');
  assert.deepEqual(Object.keys(ref), ['accessed_at', 'created_at', 'id', 'modified_at', 'name', 'path', 'revision', 'size_bytes']);
  assert.equal(ref.name, 'a.md');

  const bundle = await ok('cat', { path: '/notes/a.md' });
  assert.deepEqual(Object.keys(bundle), ['accessed_at', 'content', 'created_at', 'id', 'modified_at', 'path', 'revision', 'size_bytes']);
  assert.equal(bundle.content, 'one\ntwo\nthree\nfour\n');
  const again = await ok('get_document', { path: '/notes/./a.md' });
  assert.equal(again.content, bundle.content);
  assert.equal(again.id, bundle.id);

  assert.deepEqual(await ok('wc', { path: '/notes/a.md' }), { bytes: 19, chars: 19, lines: 4, words: 4 });
  assert.deepEqual(await ok('head', { path: '/notes/a.md', lines: '2' }), { text: 'one\ntwo' });
  assert.deepEqual(await ok('head', { path: '/notes/a.md', lines: 0 }), { text: '' });
  assert.deepEqual(await ok('tail', { path: '/notes/a.md', lines: 1 }), { text: 'four' });
  assert.deepEqual(await ok('tail', { path: '/notes/a.md', lines: '+3' }), { text: 'three\nfour' });
  assert.deepEqual(await ok('slice', { path: '/notes/a.md', from_line: 2, to_line: 3 }), { text: 'two\nthree' });
  assert.deepEqual(await ok('grep', { path: '/notes/a.md', pattern: 'o', max_matches: 2 }), [
    { line: 1, text: 'one' }, { line: 2, text: 'two' }]);
  assert.deepEqual(await ok('grep', { path: '/notes/a.md', pattern: 'o', invert_match: true }), [{ line: 3, text: 'three' }]);
  const stat = await ok('stat', { path: '/notes/a.md' });
  assert.deepEqual(Object.keys(stat), ['accessed_at', 'created_at', 'id', 'line_count', 'modified_at', 'path', 'revision', 'size_bytes']);
  assert.equal(stat.line_count, 4);
  assert.equal(await ok('exists', { path: '/notes/a.md' }), true);
  assert.equal(await ok('exists', { path: '/notes' }), false);

  const created = await ok('create_document', { path: '/notes/b.md', content: '\n\n' });
  assert.deepEqual(Object.keys(created), ['id', 'revision']);
  assert.equal((await ok('cat', { path: '/notes/b.md' })).content, '\n\n', 'create keeps line breaks');
  await ok('put_document', { path: '/notes/c.md', content: '\r\n\n' });
  assert.equal((await ok('cat', { path: '/notes/c.md' })).content, '', 'put blanks a text of line breaks only');

  const updated = await ok('update_document', { path: '/notes/b.md', content: 'new' });
  assert.equal(updated.revision, (await ok('get_document_ref', { path: '/notes/b.md' })).revision);
  await ok('replace_document', { path: '/notes/b.md', content: 'newer' });
  assert.equal((await ok('cat', { path: '/notes/b.md' })).content, 'newer');

  const appended = await ok('append_document', { path: '/notes/b.md', content: 'more', force: 'yes' });
  assert.equal(appended.revision, (await ok('get_document_ref', { path: '/notes/b.md' })).revision);
  assert.equal((await ok('cat', { path: '/notes/b.md' })).content, 'newer\nmore');

  const first = await ok('append_if_not_contains', { path: '/notes/b.md', marker: 'DONE', content: 'DONE' });
  assert.equal(first.appended, true);
  const second = await ok('append_if_not_contains', { path: '/notes/b.md', marker: 'DONE', content: 'DONE' });
  assert.deepEqual(second, { appended: false, revision: first.revision });

  const said = await ok('say_document', { path: '/notes/b.md', from_id: 'agent#1', content: 'hi\n' });
  assert.equal(said.revision, (await ok('get_document_ref', { path: '/notes/b.md' })).revision);
  assert.match((await ok('cat', { path: '/notes/b.md' })).content, /\n## agent\\#1\n\nhi\n/);

  const touched = await ok('touch_document', { path: '/notes/b.md', modified_at: [1, 500] });
  assert.match(touched.revision, uuid);
  assert.equal((await ok('stat', { path: '/notes/b.md' })).modified_at, 1000000500);
  assert.deepEqual(await ok('touch_document', { path: '/notes', modified_at: 1500 }), { revision: null });

  const renamed = await ok('rename_document', { path: '/notes/c.md', new_name: 'd.md' });
  assert.match(renamed.revision, uuid);
  await ok('create_directory', { path: '/archive' });
  const moved = await ok('move_document', { path: '/notes/d.md', new_path: '/archive/e.md' });
  assert.equal(moved.revision, (await ok('get_document_ref', { path: '/archive/e.md' })).revision);
  assert.equal(await ok('delete_document', { path: '/archive/e.md' }), null);
  assert.equal(await ok('exists', { path: '/archive/e.md' }), false);
});

test('document methods: characteristic errors', async () => {
  await ok('put_document', { path: '/errs/a.md', content: 'x' });
  const cases = [
    ['wc on a directory', 'wc', { path: '/errs' }, -32603, 'not found: /errs'],
    ['cat without path', 'cat', {}, -32602, 'missing string param path'],
    ['head with 7.0', 'head', { path: '/errs/a.md', lines: 7.0001 }, -32602, 'param lines: number out of range'],
    ['tail with plain digits', 'tail', { path: '/errs/a.md', lines: '3' }, -32602, 'lines string must be "+N" (start at logical line N)'],
    ['slice without a start', 'slice', { path: '/errs/a.md', end_line: 2 }, -32602, 'missing param start_line (or from_line)'],
    ['slice backwards', 'slice', { path: '/errs/a.md', start_line: 3, end_line: 2 }, -32602, 'line range invalid'],
    ['grep without pattern', 'grep', { path: '/errs/a.md' }, -32602, 'missing string param pattern'],
    ['stat of a missing document', 'stat', { path: '/errs/none.md' }, -32603, 'not found: /errs/none.md'],
    ['exists with an empty path', 'exists', { path: '' }, -32602, 'path must not be empty'],
    ['get_document_ref of the root', 'get_document_ref', { path: '/' }, -32603, 'not found: entry /'],
    ['wait on a missing document', 'wait', { path: '/errs/none.md' }, -32603, 'not found: /errs/none.md'],
    ['put over an existing document', 'put_document', { path: '/errs/a.md', content: 'y' }, -32002, 'duplicate: name already exists in directory'],
    ['put with a stale revision', 'put_document', { path: '/errs/a.md', content: 'y', only_if_revision: '00000000-0000-4000-8000-000000000000' }, -32003, null],
    ['put with a bad force', 'put_document', { path: '/errs/new.md', content: 'y', force: 1 }, -32602, 'param force: expected boolean'],
    ['create with an empty revision', 'create_document', { path: '/errs/b.md', content: '', only_if_revision: '' }, -32602, 'param only_if_revision: empty uuid'],
    ['create under a missing directory', 'create_document', { path: '/nodir/b.md', content: '' }, -32603, null],
    ['update of a missing document', 'update_document', { path: '/errs/none.md', content: '' }, -32603, 'not found: /errs/none.md'],
    ['append without force', 'append_document', { path: '/errs/a.md', content: 'z' }, -32002, 'duplicate: name already exists in directory'],
    ['append_if_not_contains with an empty marker', 'append_if_not_contains', { path: '/errs/a.md', marker: '', content: 'z' }, -32602, 'append_if_not_contains: marker must be non-empty'],
    ['say with a colon in the id', 'say_document', { path: '/errs/a.md', from_id: 'a:b', content: 'z' }, -32602, null],
    ['touch with a bad time', 'touch_document', { path: '/errs/a.md', modified_at: true }, -32602, null],
    ['delete of a missing document', 'delete_document', { path: '/errs/none.md' }, -32603, 'not found: /errs/none.md'],
    ['rename to a number', 'rename_document', { path: '/errs/a.md', new_name: '12' }, -32602, 'name must not be a pure decimal number'],
    ['move to the root', 'move_document', { path: '/errs/a.md', new_path: '/' }, -32602, 'path must name an entry under root (not / alone)'],
  ];
  for (const [name, method, params, code, message] of cases) {
    const e = await err(method, params);
    assert.equal(e.code, code, `${name}: ${e.message}`);
    if (message != null) assert.equal(e.message, message, name);
  }
  const touch = await err('touch_document', { path: '/errs/a.md', modified_at: 'soon' });
  assert.match(touch.message, /^touch_document: invalid modified_at: /);
});

test('wait: a change ends the wait with null, no change with "wait timed out"', async () => {
  await ok('put_document', { path: '/w/doc.md', content: 'x' });
  const waiting = call('wait', { path: '/w/doc.md' });
  let done = false;
  waiting.then(() => { done = true; });
  for (let i = 0; i < 20 && !done; i++) {
    await ok('append_document', { path: '/w/doc.md', content: 'y', force: true });
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.deepEqual((await waiting).result, null);
  assert.equal('result' in (await waiting), true);
  const e = await err('wait', { path: '/w/doc.md' });
  assert.deepEqual(e, { code: -32602, message: 'wait timed out' });
});

test('listing, search and identity methods', async () => {
  await ok('create_directory', { path: '/list/d1', parents: true });
  await ok('create_directory', { path: '/list/d2' });
  for (const n of ['x.md', 'y.md', 'z.md']) await ok('put_document', { path: `/list/${n}`, content: 'findme here' });
  const rows = await ok('list_directory', { path: '/list' });
  assert.deepEqual(rows.map((r) => [r.kind, r.name]), [[0, 'd1'], [0, 'd2'], [1, 'x.md'], [1, 'y.md'], [1, 'z.md']]);
  assert.deepEqual(Object.keys(rows[0]), ['accessed_at', 'created_at', 'description', 'id', 'kind', 'modified_at', 'name', 'recursive_file_count', 'revision', 'size_bytes']);
  const docs = await ok('list_documents', { path: '/list' });
  assert.deepEqual(docs.map((r) => r.name), ['x.md', 'y.md', 'z.md']);
  assert.deepEqual(Object.keys(docs[0]), ['accessed_at', 'created_at', 'id', 'modified_at', 'name', 'revision', 'size_bytes']);
  assert.ok((await ok('list_directory', { path: '' })).some((r) => r.name === 'list'));
  assert.ok((await ok('list_directory')).some((r) => r.name === 'list'));
  assert.deepEqual(await err('list_documents', {}), { code: -32602, message: 'missing string param path' });
  assert.equal((await err('list_directory', { path: '/nowhere' })).code, -32603);

  for (const path of [undefined, '/', '', '//', ' / ', '/list', '/list/x.md']) {
    const params = { query: 'findme' };
    if (path !== undefined) params.path = path;
    assert.ok(Array.isArray(await ok('search', params)), `search scope ${JSON.stringify(path)}`);
  }
  assert.deepEqual(await err('search', { query: 'findme', path: '/nowhere' }), { code: -32603, message: 'not found: /nowhere' });
  assert.deepEqual(await err('search', {}), { code: -32602, message: 'missing string param query' });

  assert.deepEqual(await ok('describe', { path: '/list' }), { description: null });
  assert.deepEqual(await ok('describe', { path: '/list', description: 'the list' }), { revision: null });
  assert.deepEqual(await ok('describe', { path: '/list' }), { description: 'the list' });
  const described = await ok('describe', { path: '/list/x.md', description: '' });
  assert.equal(described.revision, (await ok('get_document_ref', { path: '/list/x.md' })).revision);
  assert.deepEqual(await err('describe', { path: '/list', description: null }),
    { code: -32602, message: 'describe: param description must be a string when provided' });

  const me = await ok('whoami');
  assert.equal(me.acl, null);
  assert.equal(me.admin, true);
  assert.deepEqual(await err('whoami', { a: 1 }), { code: -32602, message: 'whoami: no parameters allowed' });
});

test('directory and copy methods', async () => {
  const id = await ok('create_directory', { path: '/tree/a/b', parents: true, description: 7 });
  assert.equal(typeof id, 'number');
  assert.deepEqual(await ok('describe', { path: '/tree/a/b' }), { description: null });
  assert.equal((await err('create_directory', { path: '/other/a', parents: 'true' })).code, -32603);
  await ok('put_document', { path: '/tree/a/b/doc.md', content: 'tree text' });

  assert.deepEqual(await err('delete_directory', { path: '/tree/a', recursive: 1 }), { code: -32602, message: 'directory is not empty' });
  assert.equal(await ok('copy_entries', { src: '/tree/a', dst: '/copy', recursive: true }), null);
  assert.equal((await ok('cat', { path: '/copy/b/doc.md' })).content, 'tree text');
  assert.deepEqual(await err('copy_entries', { src: '/tree/a', dst: '/copy2' }), { code: -32602, message: 'cp: /tree/a: is a directory (use -r)' });

  assert.equal(await ok('rename_directory', { path: '/copy', new_path: '/copied' }), null);
  assert.deepEqual(await err('rename_directory', { path: '/copied', new_path: '/tree/copied' }),
    { code: -32602, message: 'rename_directory: parent must match (use move for relocation)' });
  assert.equal(await ok('move_directory', { path: '/copied', new_parent: '/tree', new_name: 'moved' }), null);
  assert.equal(await ok('exists', { path: '/tree/moved/b/doc.md' }), true);
  assert.deepEqual(await err('move_directory', { path: '/tree', new_parent: '/tree/moved', new_name: 'x' }),
    { code: -32602, message: 'cannot move directory into its own subtree' });
  assert.equal(await ok('delete_directory', { path: '/tree', recursive: true }), null);
  assert.equal(await ok('exists', { path: '/tree/a/b/doc.md' }), false);
});

test('administration methods without authentication', async () => {
  assert.equal(await ok('reindex'), null);
  assert.equal(await ok('reindex', { path: '/' }), null);
  assert.equal(await ok('reindex', { path: '' }), null);
  assert.deepEqual(await err('reindex', { path: 5 }), { code: -32602, message: 'path must be string or null' });
  assert.deepEqual(await err('reindex', { path: '/..' }), { code: -32602, message: 'path escapes above root (..)' });

  const body = '{"admin":false,"allow":{"read":["/pub/*"],"write":[]},"deny":{"read":[],"write":[]}}';
  assert.equal(await ok('acl_put', { name: 'reader', body }), null);
  assert.deepEqual(await ok('acl_get', { name: 'reader' }), { body, name: 'reader' });
  assert.deepEqual(await err('acl_put', { name: 'r2', body: { admin: true } }), { code: -32602, message: 'missing string param body' });
  assert.deepEqual(await ok('acl_list', {}), [{ body, name: 'reader' }]);
  assert.deepEqual(await err('acl_list', { x: null }), { code: -32602, message: 'acl_list: no parameters allowed' });

  const created = await ok('psk_create', { name: 'k1', acl_name: 'reader' });
  assert.deepEqual(Object.keys(created), ['key', 'name']);
  assert.match(created.key, /^[A-Za-z0-9]{44}$/);
  assert.deepEqual(await ok('psk_list'), [{ acl_name: 'reader', name: 'k1' }]);
  assert.equal((await err('psk_create', { name: 'k1', acl_name: 'reader' })).code, -32002);
  assert.equal((await err('psk_create', { name: 'k2', acl_name: 'nobody' })).code, -32603);
  assert.deepEqual(await err('psk_list', { a: 1 }), { code: -32602, message: 'psk_list: no parameters allowed' });
  assert.equal(await ok('psk_destroy', { name: 'k1' }), null);
  assert.equal((await err('psk_destroy', { name: 'k1' })).code, -32603);
  assert.equal(await ok('acl_destroy', { name: 'reader' }), null);
  assert.equal((await err('acl_get', { name: 'reader' })).code, -32603);
});

test('the request log carries summaries without document text', async () => {
  await ok('put_document', { path: '/log/secret.md', content: 'TOPSECRET-CONTENT\twith tab' });
  await ok('append_if_not_contains', { path: '/log/secret.md', marker: 'HIDDEN-MARKER', content: 'x' });
  const log = server.output();
  assert.ok(!log.includes('TOPSECRET-CONTENT'), 'content text is not logged');
  assert.ok(!log.includes('HIDDEN-MARKER'), 'marker text is not logged');
  assert.match(log, /RPC request.*method="?put_document"?.*content:\(26 bytes\),path:\/log\/secret\.md/);
});

test('a stop of the server ends a pending wait with an error reply', async () => {
  const own = await startServer();
  try {
    const send = (body) => fetch(`${own.base}/rpc`, { method: 'POST', body }).then((r) => r.json());
    const put = await send('{"jsonrpc":"2.0","method":"put_document","params":{"path":"/w.md","content":"a"},"id":1}');
    assert.ok(put.result);
    const waiting = send('{"jsonrpc":"2.0","method":"wait","params":{"path":"/w.md"},"id":2}');
    // The wait is registered once the request has been logged.
    for (let i = 0; i < 200 && !own.output().includes('wait_until_document_changed'); i++) {
      await new Promise((r) => setTimeout(r, 10));
    }
    const stopped = own.stop();
    assert.deepEqual(await waiting, { error: { code: -32603, message: 'io: server shutting down' }, id: 2, jsonrpc: '2.0' });
    assert.equal((await stopped).code, 0);
  } finally {
    await own.stop();
  }
});
