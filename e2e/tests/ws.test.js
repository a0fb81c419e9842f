// The WebSocket document channel with a real client (the ws package) against the binary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startServer, stopCleanly } from '../lib/server.js';

let server;

before(async () => {
  server = await startServer();
});

after(async () => {
  await stopCleanly(server);
});

// A client whose received frames queue up; next() takes the oldest one, closed() resolves
// when the server ends the connection.
async function connect(headers = {}) {
  const ws = new WebSocket(`ws://127.0.0.1:${server.port}/ws`, { headers });
  const frames = [];
  const waiters = [];
  let closedResolve;
  const closed = new Promise((r) => (closedResolve = r));
  ws.on('message', (data, isBinary) => {
    const frame = isBinary ? { binary: data } : JSON.parse(data.toString());
    const w = waiters.shift();
    if (w) w(frame);
    else frames.push(frame);
  });
  ws.on('close', () => {
    closedResolve();
    for (const w of waiters.splice(0)) w(null);
  });
  await new Promise((ok, fail) => {
    ws.once('open', ok);
    ws.once('error', fail);
  });
  return {
    ws,
    send: (msg) => ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg)),
    next: () => (frames.length ? Promise.resolve(frames.shift()) : new Promise((r) => waiters.push(r))),
    closed: () => closed,
    close: () => ws.close(),
  };
}

async function rest(method, path, body) {
  const r = await fetch(`${server.base}/api/doc${path}`, { method, body });
  assert.ok(r.status < 300, `${method} ${path}: ${r.status} ${await r.text()}`);
}

test('subscribe, append frames with only the suffix, reset frames, delete closes', async () => {
  await rest('PUT', '/chan/a.md', 'l1\nl2\nl3');
  const c = await connect();
  c.send({ op: 'subscribe', path: ' chan/a.md ', lines: 2 });
  assert.deepEqual(await c.next(), { data: 'l2\nl3', op: 'reset', path: '/chan/a.md' });

  await rest('PATCH', '/chan/a.md', 'x\n');
  assert.deepEqual(await c.next(), { data: '\nx\n', op: 'append', path: '/chan/a.md' });

  // A write through the channel comes back to the writer as an append frame.
  c.send({ op: 'append', path: '/chan/a.md', data: 'y' });
  assert.deepEqual(await c.next(), { data: 'y', op: 'append', path: '/chan/a.md' });

  // Text that does not begin with the base gives a reset of the selected lines.
  await rest('PUT', '/chan/a.md', 'new1\nnew2\nnew3');
  assert.deepEqual(await c.next(), { data: 'new2\nnew3', op: 'reset', path: '/chan/a.md' });

  await rest('DELETE', '/chan/a.md');
  assert.deepEqual(await c.next(), { message: 'invalid input: document wait closed', op: 'error' });
  await c.closed();
});

test('client message failures answer one error frame and keep the session', async () => {
  await rest('PUT', '/chan/b.md', 'b');
  const c = await connect();
  const cases = [
    { name: 'not json', msg: '?', prefix: 'invalid json: expected value at line 1 column 1' },
    { name: 'unknown op', msg: { op: 'Subscribe', path: '/chan/b.md', lines: 1 }, prefix: 'invalid json: unknown variant `Subscribe`' },
    { name: 'lines out of range', msg: { op: 'subscribe', path: '/chan/b.md', lines: 4294967296 },
      prefix: 'invalid json: lines: number out of range' },
    { name: 'missing document', msg: { op: 'subscribe', path: '/chan/none.md', lines: 1 }, prefix: 'not found: /chan/none.md' },
    { name: 'empty unsubscribe path', msg: { op: 'unsubscribe', path: '' }, prefix: 'invalid input: path must not be empty' },
    { name: 'say to missing document', msg: { op: 'say', path: 'chan/none.md', from_id: 'me', data: 'hi' },
      prefix: 'invalid input: say_document: document does not exist (create it with append_document or put_document first): /chan/none.md' },
    { name: 'say with colon id', msg: ['say', '/chan/b.md', 'a:b', 'hi'], prefix: "invalid input: chat id must not contain ':'" },
  ];
  for (const { name, msg, prefix } of cases) {
    c.send(msg);
    const frame = await c.next();
    assert.equal(frame.op, 'error', name);
    assert.ok(frame.message.startsWith(prefix), `${name}: ${frame.message}`);
  }
  // A ping is answered with a pong of the same payload.
  const pong = new Promise((r) => c.ws.once('pong', r));
  c.ws.ping(Buffer.from('beat'));
  assert.equal((await pong).toString(), 'beat');
  // A binary frame is ignored; the session still answers a subscribe afterwards.
  c.ws.send(Buffer.from([1, 2, 3]));
  c.send(['subscribe', '/chan/b.md', '+1']);
  assert.deepEqual(await c.next(), { data: 'b', op: 'reset', path: '/chan/b.md' });
  c.close();
  await c.closed();
});

test('a second subscribe replaces the first, unsubscribe stops the frames', async () => {
  await rest('PUT', '/chan/c1.md', '');
  await rest('PUT', '/chan/c2.md', '');
  const c = await connect();
  c.send({ op: 'subscribe', path: '/chan/c1.md', lines: 5 });
  assert.equal((await c.next()).op, 'reset');
  c.send({ op: 'subscribe', path: '/chan/c2.md', lines: 5 });
  assert.equal((await c.next()).path, '/chan/c2.md');
  await rest('PATCH', '/chan/c1.md', 'ignored');
  // An empty base turns the whole new text into one append frame.
  const lines = Array.from({ length: 100 }, (_, i) => `line ${i}`).join('\n');
  await rest('PUT', '/chan/c2.md', lines);
  assert.deepEqual(await c.next(), { data: lines, op: 'append', path: '/chan/c2.md' });
  c.send({ op: 'unsubscribe', path: '/chan/c2.md' });
  c.send({ op: 'say', path: '/chan/c2.md', from_id: 'me', data: 'hello' });
  // The say went through (nothing is sent for it); a fresh subscribe shows it.
  c.send({ op: 'subscribe', path: '/chan/c2.md', lines: 4 });
  assert.deepEqual(await c.next(), { data: '## me\n\nhello\n', op: 'reset', path: '/chan/c2.md' });
  c.close();
  await c.closed();
});

test('upgrade refusals answer in plain text', async () => {
  const plain = await fetch(`${server.base}/ws`);
  assert.equal(plain.status, 400);
  assert.equal(await plain.text(), "Connection header did not include 'upgrade'");

  const foreign = new WebSocket(`ws://127.0.0.1:${server.port}/ws`, { origin: 'http://evil.example' });
  const status = await new Promise((ok) => {
    foreign.on('unexpected-response', (_req, res) => ok(res.statusCode));
    foreign.on('open', () => ok(101));
    foreign.on('error', () => {});
  });
  assert.equal(status, 403);

  const same = await connect({ origin: `http://127.0.0.1:${server.port}` });
  same.close();
  await same.closed();
});

test('SIGTERM ends a session that follows a document and the process exits cleanly', async () => {
  const own = await startServer();
  try {
    await fetch(`${own.base}/api/doc/s.md`, { method: 'PUT', body: 's' });
    const ws = new WebSocket(`ws://127.0.0.1:${own.port}/ws`);
    const first = new Promise((r) => ws.once('message', (d) => r(JSON.parse(d.toString()))));
    await new Promise((ok, fail) => {
      ws.once('open', ok);
      ws.once('error', fail);
    });
    ws.send(JSON.stringify({ op: 'subscribe', path: '/s.md', lines: 1 }));
    assert.equal((await first).op, 'reset');
    const closed = new Promise((r) => ws.once('close', (closeCode) => r(closeCode)));
    await stopCleanly(own);
    assert.equal(await closed, 1001, 'the server says it is going away');
  } finally {
    await own.stop();
  }
});
