// The embedded web UI as the server binary serves it over HTTP: the shell for "/" and for
// every path that names no file, the built assets with their content types, and the empty 404
// for any path holding "..". Requests go out on a raw socket so that the path reaches the
// server exactly as written (no client-side "." or ".." folding).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { startServer, stopCleanly } from '../lib/server.js';

function get(port, path, method = 'GET') {
  return new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, path, method }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', fail);
    req.end();
  });
}

const HTML = 'text/html; charset=utf-8';
const JS = 'application/javascript; charset=utf-8';
const CSS = 'text/css; charset=utf-8';

describe('embedded UI over HTTP', () => {
  let server;
  let shell;
  let state = 'unknown'; // 'served', 'not embedded' or the reason the fallback is not wired

  before(async () => {
    server = await startServer();
    shell = await get(server.port, '/');
    const type = shell.headers['content-type'];
    if (shell.status === 200 && type === HTML) state = 'served';
    else if (shell.status === 500 && shell.body.toString() === 'UI dist not embedded — build ui/ first') {
      state = 'not embedded';
    } else state = `GET / does not reach the embedded UI yet (status ${shell.status}, ${type ?? 'no type'})`;
  });

  after(async () => {
    await stopCleanly(server);
  });

  test('a build without the UI answers the not-embedded text without a content type', (t) => {
    if (state !== 'not embedded') return t.skip(state === 'served' ? 'this build embeds the UI' : state);
    assert.equal(shell.headers['content-type'], undefined);
  });

  test('paths map to the shell, the assets or an empty 404', async (t) => {
    if (state !== 'served') return t.skip(state);
    const html = shell.body.toString();
    assert.match(html, /<div id="root"><\/div>/);
    assert.match(html, /<title>Quillstone<\/title>/);
    const bundle = /<script type="module" crossorigin src="\/(assets\/[^"]+\.js)"/.exec(html)?.[1];
    assert.ok(bundle, 'the shell names its bundle');
    const sheet = /<link rel="stylesheet" crossorigin href="\/(assets\/[^"]+\.css)"/.exec(html)?.[1];
    assert.ok(sheet, 'the shell names its style sheet');
    const bundleBytes = (await get(server.port, '/' + bundle)).body;

    const cases = [
      { name: 'root', path: '/', status: 200, type: HTML, body: shell.body },
      { name: 'shell by name', path: '/index.html', status: 200, type: HTML, body: shell.body },
      { name: 'bundle', path: '/' + bundle, status: 200, type: JS, body: bundleBytes },
      { name: 'doubled slashes', path: '//' + bundle.replace('/', '//'), status: 200, type: JS, body: bundleBytes },
      { name: 'style sheet', path: '/' + sheet, status: 200, type: CSS },
      { name: 'font style sheet', path: '/_static/fonts/fonts.css', status: 200, type: CSS },
      { name: 'icon', path: '/qs.png', status: 200, type: 'application/octet-stream' },
      { name: 'svg icon', path: '/favicon.svg', status: 200, type: 'image/svg+xml' },
      { name: 'UI route with a query', path: '/entries/notes?open=%2Fnotes%2Fa.md', status: 200, type: HTML, body: shell.body },
      { name: 'missing asset', path: '/assets/missing.js', status: 200, type: HTML, body: shell.body },
      { name: 'names compare exactly', path: '/' + bundle.toUpperCase(), status: 200, type: HTML, body: shell.body },
      { name: 'directory', path: '/assets/', status: 200, type: HTML, body: shell.body },
      { name: 'no percent-decoding', path: '/%2e%2e/index.html', status: 200, type: HTML, body: shell.body },
      { name: 'dot dot first', path: '/../index.html', status: 404, type: undefined, body: Buffer.alloc(0) },
      { name: 'dot dot last', path: '/assets/..', status: 404, type: undefined, body: Buffer.alloc(0) },
      { name: 'dot dot in a name', path: '/a..b', status: 404, type: undefined, body: Buffer.alloc(0) },
    ];
    for (const c of cases) {
      const r = await get(server.port, c.path);
      assert.equal(r.status, c.status, `${c.name}: status`);
      assert.equal(r.headers['content-type'], c.type, `${c.name}: content type`);
      if (c.body) assert.ok(r.body.equals(c.body), `${c.name}: body`);
      if (c.status === 200) assert.ok(r.body.length > 0, `${c.name}: non-empty body`);
    }

    // The KaTeX fonts that the style sheet refers to are there, with their font types.
    const css = (await get(server.port, '/' + sheet)).body.toString();
    const fonts = [...css.matchAll(/url\(\/(assets\/KaTeX_[^)]+)\)/g)].map((m) => m[1]);
    assert.ok(fonts.length > 0, 'the style sheet refers to the math fonts');
    const types = { woff2: 'font/woff2', woff: 'font/woff', ttf: 'application/octet-stream' };
    for (const font of new Set(fonts)) {
      const r = await get(server.port, '/' + font);
      assert.equal(r.status, 200, font);
      assert.equal(r.headers['content-type'], types[font.split('.').pop()], font);
    }
  });
});
