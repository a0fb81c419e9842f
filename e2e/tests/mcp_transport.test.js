// The streamable HTTP transport of the MCP listener, spoken with plain HTTP requests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { request as httpRequest } from 'node:http';
import { startServer, withServer, waitForMcp } from '../lib/server.js';

const ACCEPT_BOTH = 'application/json, text/event-stream';

async function post(server, body, headers = {}) {
  return fetch(`${server.mcpBase}/mcp`, {
    method: 'POST',
    headers: { accept: ACCEPT_BOTH, 'content-type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

// The JSON-RPC messages of an event-stream reply.
function events(textBody) {
  return textBody
    .split('\n\n')
    .map((block) => block.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n'))
    .filter((d) => d.length > 0)
    .map((d) => JSON.parse(d));
}

async function initialize(server) {
  const r = await post(server, { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } });
  assert.equal(r.status, 200);
  assert.match(r.headers.get('content-type'), /^text\/event-stream/);
  const [reply] = events(await r.text());
  assert.equal(reply.result.protocolVersion, '2025-06-18');
  assert.deepEqual(reply.result.capabilities, { tools: {} });
  const id = r.headers.get('mcp-session-id');
  assert.match(id, /^[0-9a-f]{32}$/);
  return id;
}

// A raw request (fetch cannot send some methods or an Origin header of our choice).
function raw(server, method, path, headers = {}, body = undefined) {
  const url = new URL(server.mcpBase);
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: url.hostname, port: url.port, method, path, headers }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

test('transport refusals, sessions and the standalone stream', async () => {
  await withServer({ mcp: [] }, async (server) => {
    await waitForMcp(server);
    const session = await initialize(server);
    const ping = { jsonrpc: '2.0', id: 2, method: 'ping' };
    const cases = [
      ['POST accepting JSON only', () => post(server, ping, { accept: 'application/json', 'mcp-session-id': session }),
        406, 'Not Acceptable: Client must accept both application/json and text/event-stream'],
      ['POST of plain text', () => post(server, ping, { 'content-type': 'text/plain', 'mcp-session-id': session }),
        415, 'Unsupported Media Type: Content-Type must be application/json'],
      ['unsupported protocol version', () => post(server, ping, { 'mcp-session-id': session, 'mcp-protocol-version': '2030-01-01' }),
        400, 'Bad Request: Unsupported MCP-Protocol-Version: 2030-01-01'],
      ['unknown session', () => post(server, ping, { 'mcp-session-id': 'f'.repeat(32) }), 404, 'Not Found: Session not found'],
      ['request without session', () => post(server, ping), 400, 'Bad Request: Session ID is required'],
      ['GET without event-stream', () => fetch(`${server.mcpBase}/mcp`, { headers: { accept: 'application/json', 'mcp-session-id': session } }),
        406, 'Not Acceptable: Client must accept text/event-stream'],
      ['GET without session', () => fetch(`${server.mcpBase}/mcp`, { headers: { accept: 'text/event-stream' } }),
        400, 'Bad Request: Session ID is required'],
      ['notification', () => post(server, { jsonrpc: '2.0', method: 'notifications/initialized' }, { 'mcp-session-id': session }), 202, ''],
      ['other path', () => fetch(`${server.mcpBase}/elsewhere`), 404, ''],
    ];
    for (const [name, send, status, body] of cases) {
      const r = await send();
      assert.equal(r.status, status, name);
      assert.equal(await r.text(), body, name);
    }

    const put = await raw(server, 'PUT', '/mcp');
    assert.equal(put.status, 405);
    assert.equal(put.body, 'Method Not Allowed');
    assert.equal(put.headers.allow, 'GET, POST, DELETE');
    const head = await raw(server, 'HEAD', '/mcp');
    assert.equal(head.status, 405);
    assert.equal(head.body, '');
    assert.equal(head.headers.allow, 'GET, POST, DELETE');
    const after = await raw(server, 'PATCH', '/mcp/x');
    assert.equal(after.status, 405, 'the connection stays usable after a bodiless reply');

    const foreign = await raw(server, 'POST', '/mcp', { origin: 'http://attacker.example', 'content-type': 'application/json', accept: ACCEPT_BOTH }, JSON.stringify(ping));
    assert.equal(foreign.status, 403);

    const huge = await post(server, `{"jsonrpc":"2.0","id":3,"method":"ping","params":{"pad":"${'x'.repeat(33554432)}"}}`, { 'mcp-session-id': session });
    assert.equal(huge.status, 413);
    assert.equal(await huge.text(), 'Failed to buffer the request body: length limit exceeded');

    // A request below /mcp reaches the transport in the same session.
    const below = await fetch(`${server.mcpBase}/mcp/sub`, {
      method: 'POST',
      headers: { accept: ACCEPT_BOTH, 'content-type': 'application/json', 'mcp-session-id': session, 'mcp-protocol-version': '2025-03-26' },
      body: JSON.stringify(ping),
    });
    assert.deepEqual(events(await below.text()), [{ jsonrpc: '2.0', id: 2, result: {} }]);

    const unknown = await post(server, { jsonrpc: '2.0', id: 4, method: 'resources/read', params: {} }, { 'mcp-session-id': session });
    assert.deepEqual(events(await unknown.text())[0].error, { code: -32601, message: 'resources/read' });

    // The standalone stream announces its retry interval and ends when the session is deleted.
    const stream = await fetch(`${server.mcpBase}/mcp`, { headers: { accept: 'text/event-stream', 'mcp-session-id': session } });
    assert.equal(stream.status, 200);
    const reader = stream.body.getReader();
    const first = new TextDecoder().decode((await reader.read()).value);
    assert.equal(first, 'retry: 3000\n\n');

    const del = await fetch(`${server.mcpBase}/mcp`, { method: 'DELETE', headers: { 'mcp-session-id': session } });
    assert.equal(del.status, 204);
    for (;;) {
      const { done } = await reader.read();
      if (done) break;
    }
    const gone = await post(server, ping, { 'mcp-session-id': session });
    assert.equal(gone.status, 404);
  });
});

test('SIGTERM ends an open standalone stream and the process exits', async () => {
  const server = await startServer({ mcp: [] });
  let stopped;
  try {
    await waitForMcp(server);
    const session = await initialize(server);
    const stream = await fetch(`${server.mcpBase}/mcp`, { headers: { accept: 'text/event-stream', 'mcp-session-id': session } });
    const reader = stream.body.getReader();
    await reader.read();
    stopped = server.stop();
    // The stream ends: cleanly, or with the connection when the process has already gone.
    try {
      for (;;) {
        const { done } = await reader.read();
        if (done) break;
      }
    } catch (e) {
      assert.match(String(e.cause ?? e), /other side closed|terminated/);
    }
  } finally {
    const { code } = await (stopped ?? server.stop());
    assert.equal(code, 0);
  }
});
