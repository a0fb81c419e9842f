// Servers with authentication on over a database that a first server, without
// authentication, prepared: ACLs, access keys and documents made through POST /rpc.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './server.js';

// The JSON text of an ACL body.
export function acl(allow, deny = { read: [], write: [] }, admin = false) {
  return JSON.stringify({ admin, allow, deny });
}

// `prepare(call)` runs against a server without authentication; `call(method, params)`
// asserts that the call succeeded and gives its result. That server must stop cleanly;
// then the same database is served with authentication on. The returned server's stop()
// also removes the folder.
export async function startPreparedServer(prepare) {
  const dir = mkdtempSync(join(tmpdir(), 'quill-e2e-auth-'));
  const removeDir = () => rmSync(dir, { recursive: true, force: true });
  let setup = null;
  try {
    setup = await startServer({ dir, server: ['authenticate = false'] });
    const base = setup.base;
    await prepare(async (method, params) => {
      const body = JSON.stringify({ jsonrpc: '2.0', method, params, id: 1 });
      const r = await fetch(`${base}/rpc`, { method: 'POST', body });
      assert.equal(r.status, 200, method);
      const reply = await r.json();
      assert.ok(!reply.error, `${method}: ${JSON.stringify(reply.error)}`);
      return reply.result;
    });
    const stopping = setup;
    setup = null;
    const { code } = await stopping.stop();
    assert.equal(code, 0, stopping.output());
  } catch (e) {
    if (setup) await setup.stop();
    removeDir();
    throw e;
  }
  let server;
  try {
    server = await startServer({ dir, server: ['authenticate = true'] });
  } catch (e) {
    removeDir();
    throw e;
  }
  return {
    ...server,
    async stop() {
      const result = await server.stop();
      removeDir();
      return result;
    },
  };
}
