// The MCP listener driven by the official MCP TypeScript SDK client against the real binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { startServer, withServer, stopCleanly, waitForMcp } from '../lib/server.js';

const NORMAL_TOOLS = [
  'append_document', 'append_if_not_contains', 'create_directory', 'create_document', 'describe',
  'document_exists', 'get_document', 'grep', 'head', 'help', 'list_directory', 'methods', 'put_document',
  'say_document', 'search', 'server_help', 'slice', 'stat', 'tail', 'wait', 'wc',
];
const FULL_TOOLS = [
  'acl_destroy', 'acl_get', 'acl_list', 'acl_put', 'append_document', 'append_if_not_contains',
  'create_directory', 'create_document', 'delete_directory', 'delete_document', 'describe', 'document_exists',
  'get_document', 'grep', 'head', 'help', 'list_directory', 'methods', 'move_directory', 'move_document',
  'psk_create', 'psk_destroy', 'psk_list', 'put_document', 'reindex', 'rename_directory', 'rename_document',
  'say_document', 'search', 'server_help', 'slice', 'stat', 'tail', 'wait', 'wc', 'whoami',
];

async function connect(server, headers = {}) {
  await waitForMcp(server);
  const client = new Client({ name: 'quill-e2e', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`${server.mcpBase}/mcp`), {
    requestInit: { headers },
  });
  await client.connect(transport);
  return { client, transport };
}

const text = (result) => {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
};

test('normal mode: tools, writes, reads, search and argument errors through the SDK client', async () => {
  await withServer({ mcp: [] }, async (server) => {
    const { client, transport } = await connect(server);
    assert.equal(client.getServerCapabilities().tools !== undefined, true);
    assert.match(client.getInstructions(), /^Quillstone MCP — fs-like librarium/);

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), NORMAL_TOOLS);
    const get = tools.find((t) => t.name === 'get_document');
    assert.deepEqual(Object.keys(get).sort(), ['description', 'inputSchema', 'name']);
    assert.deepEqual(get.inputSchema.required, ['path']);
    assert.equal(get.inputSchema.title, 'PathArg');

    const put = await client.callTool({
      name: 'put_document',
      arguments: { path: '/notes/today.md', content: 'alpha line\nbeta quillword\ngamma' },
    });
    assert.equal(put.isError, false, text(put));
    assert.match(JSON.parse(text(put)).revision, /^[0-9a-f-]{36}$/);

    const again = await client.callTool({ name: 'put_document', arguments: { path: '/notes/today.md', content: 'x' } });
    assert.equal(again.isError, true);
    assert.match(text(again), /^duplicate: /);

    const doc = await client.callTool({ name: 'get_document', arguments: { path: '/notes/today.md' } });
    assert.equal(doc.isError, false, text(doc));
    const body = text(doc);
    assert.equal(JSON.parse(body).content, 'alpha line\nbeta quillword\ngamma');
    assert.ok(body.startsWith('{\n  "accessed_at": '), body);
    assert.ok(!body.endsWith('\n'));

    const exists = await client.callTool({ name: 'document_exists', arguments: { path: '/notes/today.md' } });
    assert.equal(text(exists), 'true');

    const found = await client.callTool({ name: 'search', arguments: { query: 'quillword' } });
    assert.equal(found.isError, false, text(found));
    // Hits are a JSON list; while the server runs without a built full-text index it is empty.
    const hits = JSON.parse(text(found));
    assert.ok(Array.isArray(hits), text(found));
    for (const hit of hits) assert.equal(hit.path, '/notes/today.md');
    const scoped = await client.callTool({ name: 'search', arguments: { query: 'quillword', path: '/elsewhere' } });
    assert.equal(scoped.isError, true);
    assert.equal(text(scoped), 'not found: /elsewhere');

    const tail = await client.callTool({ name: 'tail', arguments: { path: '/notes/today.md', lines: 2 } });
    assert.equal(text(tail).includes('gamma'), true, text(tail));

    const cases = [
      ['tail with a bad line text', 'tail', { path: '/notes/today.md', lines: '-3' },
        'lines: expected integer or \'+N\' string, got "-3"'],
      ['tail with a boolean', 'tail', { path: '/notes/today.md', lines: true }, 'lines: expected number, string, or null'],
      ['head with a bad count', 'head', { path: '/notes/today.md', lines: '7x' },
        'expected non-negative integer string, got "7x"'],
      ['missing document', 'get_document', { path: '/nope.md' }, 'not found: /nope.md'],
    ];
    for (const [name, tool, args, expected] of cases) {
      const r = await client.callTool({ name: tool, arguments: args });
      assert.equal(r.isError, true, name);
      assert.equal(text(r), expected, name);
    }

    const refusals = [
      ['wrong type', 'get_document', { path: 5 },
        'MCP error -32602: failed to deserialize parameters: invalid type: integer `5`, expected a string'],
      ['no arguments', 'get_document', undefined, 'MCP error -32602: failed to deserialize parameters: missing field `path`'],
      ['line count that is no LooseNat', 'head', { path: '/a', lines: 4294967296 },
        'MCP error -32602: failed to deserialize parameters: data did not match any variant of untagged enum LooseNat'],
      ['full-only tool', 'whoami', {}, 'MCP error -32602: tool not found'],
    ];
    for (const [name, tool, args, message] of refusals) {
      await assert.rejects(client.callTool({ name: tool, arguments: args }), (e) => {
        assert.equal(e.code, -32602, name);
        assert.equal(e.message, message, name);
        return true;
      });
    }

    // Requests of one session run concurrently: a wait returns once another call changes the document.
    const waiting = client.callTool({ name: 'wait', arguments: { path: '/notes/today.md' } });
    let changed;
    for (let i = 0; i < 50 && changed === undefined; i++) {
      const appended = await client.callTool({
        name: 'append_document',
        arguments: { path: '/notes/today.md', content: `\nmore ${i}`, force: true },
      });
      assert.equal(appended.isError, false, text(appended));
      changed = await Promise.race([waiting, new Promise((r) => setTimeout(() => r(undefined), 100))]);
    }
    assert.ok(changed, 'the wait came back after the document changed');
    assert.equal(changed.isError, false, text(changed));

    const methods = await client.callTool({ name: 'methods', arguments: {} });
    assert.equal(Buffer.byteLength(text(methods)), 4201);
    const help = await client.callTool({ name: 'help' });
    assert.ok(text(help).startsWith('Quillstone MCP — a filesystem-shaped librarium for machine spirits.\n\n'));
    const serverHelp = await client.callTool({ name: 'server_help' });
    assert.equal(text(serverHelp), '');

    await client.ping();
    assert.deepEqual((await client.listPrompts()).prompts, []);
    assert.deepEqual((await client.listResources()).resources, []);

    await transport.terminateSession();
    await client.close();
  });
});

test('full mode lists 36 tools and runs the admin tools; MCP authentication gates tool calls only', async () => {
  await withServer({ mcp: ['full = true', 'authenticate = true'] }, async (server) => {
    const { client } = await connect(server);
    assert.match(client.getInstructions(), /trusted FULL mode/);
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), FULL_TOOLS);

    const methods = await client.callTool({ name: 'methods' });
    assert.equal(Buffer.byteLength(text(methods)), 5089);
    const help = await client.callTool({ name: 'help' });
    assert.equal(help.isError, false);

    const who = await client.callTool({ name: 'whoami' });
    assert.equal(who.isError, true);
    assert.equal(text(who), 'unauthorized: missing X-Auth-Key header');
    const slice = await client.callTool({ name: 'slice', arguments: { path: '/a', start_line: 'a', end_line: 'b' } });
    assert.equal(text(slice), 'expected non-negative integer string, got "a"', 'line counts are checked before authentication');
    await client.close();
    assert.match(server.output(), /RPC request transport="mcp" mcp_full=true mcp_full_only_tool=true method="whoami"/);

    // An access key minted over POST /rpc (the main listener does not authenticate here)
    // identifies MCP calls; its ACL decides what they may do.
    const rpc = async (method, params) => {
      const r = await fetch(`${server.base}/rpc`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
      });
      return (await r.json()).result;
    };
    const acl = { admin: false, allow: { read: ['/'], write: [] }, deny: { read: [], write: [] } };
    await rpc('acl_put', { name: 'reader', body: JSON.stringify(acl) });
    const { key } = await rpc('psk_create', { name: 'mcp-reader', acl_name: 'reader' });
    const keyed = await connect(server, { 'X-Auth-Key': key });
    const me = await keyed.client.callTool({ name: 'whoami' });
    assert.equal(me.isError, false, text(me));
    assert.equal(JSON.parse(text(me)).acl, 'reader');
    const write = await keyed.client.callTool({ name: 'put_document', arguments: { path: '/w.md', content: 'x' } });
    assert.equal(write.isError, true);
    assert.equal(text(write), 'forbidden: write denied');
    const admin = await keyed.client.callTool({ name: 'acl_list' });
    assert.equal(admin.isError, true);
    assert.match(text(admin), /^forbidden: /);
    const wrong = await connect(server, { 'X-Auth-Key': 'not-a-key' });
    assert.equal(text(await wrong.client.callTool({ name: 'whoami' })), 'unauthorized: unknown X-Auth-Key');
    await keyed.client.close();
    await wrong.client.close();
  });
});

test('[server] authentication does not apply to MCP calls while [mcp] authentication is off', async () => {
  await withServer({ server: ['authenticate = true'], mcp: [] }, async (server) => {
    const { client } = await connect(server);
    const put = await client.callTool({ name: 'put_document', arguments: { path: '/open.md', content: 'x' } });
    assert.equal(put.isError, false, text(put));
    const rest = await fetch(`${server.base}/api/doc/open.md`);
    assert.equal(rest.status, 401, 'the main listener still asks for a key');
    await client.close();
  });
});

test('without an [mcp] section nothing of MCP starts', async () => {
  const server = await startServer();
  try {
    assert.equal(server.mcpBase, null);
    assert.doesNotMatch(server.output(), /MCP/);
  } finally {
    await stopCleanly(server);
    assert.doesNotMatch(server.output(), /MCP/);
  }
});
