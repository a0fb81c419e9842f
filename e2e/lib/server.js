// Starts the real quillstone-server binary on free loopback ports with a configuration written
// into a fresh temporary folder, waits until it answers, and stops it with SIGTERM.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export const binary =
  process.env.QUILL_BINARY ??
  resolve(here, '../../build/dev/quillstone-server/quillstone-server');

export function freePort() {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
  });
}

// Options: `server` (extra [server] lines), `mcp` (lines of an [mcp] section, or null for none),
// `oidc` (lines of an [oidc] section), `env` (extra environment), `dir` (a folder of the caller's
// to keep the database in, so that a later server can open what this one left; the caller removes
// it, and each server there writes its own config file).
export async function startServer(options = {}) {
  const own = options.dir == null;
  const dir = own ? mkdtempSync(join(tmpdir(), 'quill-e2e-')) : options.dir;
  const port = await freePort();
  const mcpPort = options.mcp != null ? await freePort() : null;
  const lines = [
    '[server]',
    `listen = "127.0.0.1:${port}"`,
    `database_path = "${join(dir, 'db', 'quillstone.db')}"`,
    `index_dir = "${join(dir, 'index')}"`,
    'workers = 2',
    ...(options.server ?? []),
  ];
  if (mcpPort != null) {
    lines.push('', '[mcp]', `listen = "127.0.0.1:${mcpPort}"`, ...options.mcp);
  }
  if (options.oidc) lines.push('', '[oidc]', ...options.oidc);
  const config = join(dir, own ? 'config.toml' : `config-${port}.toml`);
  writeFileSync(config, lines.join('\n') + '\n');

  const child = spawn(binary, ['--config', config], {
    env: { ...process.env, INVOCATION_ID: 'e2e', ...(options.env ?? {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((ok) => child.on('exit', (code, signal) => ok({ code, signal })));

  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      const r = await fetch(`${base}/api/test`);
      if (r.ok) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode != null) throw new Error(`server exited early:\n${output}`);
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`server did not start:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }

  return {
    dir,
    port,
    base,
    mcpBase: mcpPort != null ? `http://127.0.0.1:${mcpPort}` : null,
    output: () => output,
    async stop() {
      if (child.exitCode == null) child.kill('SIGTERM');
      const result = await exited;
      if (own) rmSync(dir, { recursive: true, force: true });
      return result;
    },
  };
}

// Stops the server, which must exit with code 0.
export async function stopCleanly(server) {
  const { code } = await server.stop();
  assert.equal(code, 0, server.output());
}

// Runs `body(server)` on a server started with `options`; the server is stopped afterwards,
// also when the body fails, and must exit with code 0.
export async function withServer(options, body) {
  const server = await startServer(options);
  try {
    return await body(server);
  } finally {
    await stopCleanly(server);
  }
}

// The MCP listener binds beside the main one; wait until it answers.
export async function waitForMcp(server) {
  for (let i = 0; i < 600; i++) {
    try {
      await fetch(`${server.mcpBase}/health`);
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error(`MCP listener did not come up:\n${server.output()}`);
}
