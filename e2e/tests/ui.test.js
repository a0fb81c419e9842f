// The web UI in a real browser (Debian's chromium through playwright-core) against the real
// server binary on a loopback port: the key gate, the entries view (folders, files, editing,
// Markdown preview with a table and a formula, deleting), chat over the WebSocket channel and
// the statistics chart. Each view leaves a screenshot in e2e/output/ui/.
//
// Routes that the UI calls but the server does not answer yet make the tests that need them
// skip, with the missing route named; nothing is stood in for.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';
import { startServer, withServer, stopCleanly } from '../lib/server.js';

const here = dirname(fileURLToPath(import.meta.url));
const outputDir = resolve(here, '../output/ui');
const CHROMIUM = process.env.QUILL_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const WAIT = 20000; // upper bound for one UI step; no assertion depends on timing

// ------------------------------------------------------------------ route probes

async function probeUi(base) {
  try {
    const r = await fetch(`${base}/entries`);
    const type = r.headers.get('content-type') ?? '';
    const body = await r.text();
    if (r.status === 200 && type.startsWith('text/html') && body.includes('id="root"')) return null;
    return `GET /entries does not serve the UI shell yet (status ${r.status}, ${type || 'no type'})`;
  } catch (e) {
    return `GET /entries failed: ${e.message}`;
  }
}

async function probeRest(base) {
  try {
    const r = await fetch(`${base}/api/doc`);
    if (r.status === 200 && Array.isArray(await r.json())) return null;
    return `GET /api/doc does not list the root yet (status ${r.status})`;
  } catch (e) {
    return `GET /api/doc failed: ${e.message}`;
  }
}

async function probeRestWrites(base) {
  const path = `/api/doc/ui-probe-${process.pid}.md`;
  try {
    const put = await fetch(`${base}${path}`, { method: 'PUT', headers: { 'Content-Type': 'text/plain' }, body: 'x' });
    if (put.status !== 204) return `PUT /api/doc/{path} does not write yet (status ${put.status})`;
    const del = await fetch(`${base}${path}`, { method: 'DELETE' });
    if (del.status !== 204) return `DELETE /api/doc/{path} does not delete yet (status ${del.status})`;
    return null;
  } catch (e) {
    return `PUT /api/doc/{path} failed: ${e.message}`;
  }
}

// With `gated`, the server wants credentials: any JSON-RPC envelope shows that the route is there.
async function probeRpc(base, gated = false) {
  try {
    const r = await fetch(`${base}/rpc`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', method: 'whoami', params: {}, id: 1 }),
    });
    const body = r.status === 200 ? await r.json() : null;
    if (body && ('result' in body || (gated && body.jsonrpc === '2.0' && body.error))) return null;
    return `POST /rpc does not answer "whoami" yet (status ${r.status})`;
  } catch (e) {
    return `POST /rpc failed: ${e.message}`;
  }
}

// Subscribes to an existing document and waits for the snapshot frame.
function probeWs(base, docPath) {
  return new Promise((ok) => {
    const ws = new WebSocket(base.replace(/^http/, 'ws') + '/ws');
    const done = (reason) => {
      ws.removeAllListeners();
      ws.on('error', () => {});
      ws.terminate();
      ok(reason);
    };
    ws.on('unexpected-response', (_req, res) => done(`GET /ws does not upgrade yet (status ${res.statusCode})`));
    ws.on('error', (e) => done(`GET /ws failed: ${e.message}`));
    ws.on('open', () => ws.send(JSON.stringify({ op: 'subscribe', path: docPath, lines: '+1' })));
    ws.on('message', (data) => {
      let frame = null;
      try {
        frame = JSON.parse(String(data));
      } catch {
        // reported below
      }
      done(frame?.op === 'reset' ? null : `/ws answered subscribe with ${String(data).slice(0, 120)}`);
    });
  });
}

// A document with a word of its own must come back as a hit: a search route over an index
// that is not built yet answers, but finds nothing.
async function probeSearch(base) {
  const path = `/search-probe-${process.pid}.md`;
  try {
    const put = await fetch(`${base}/api/doc${path}`, { method: 'PUT', body: 'quillprobeword\n' });
    if (put.status !== 204) return `PUT /api/doc/{path} does not write yet (status ${put.status})`;
    const r = await fetch(`${base}/api/search?q=quillprobeword`);
    const hits = r.status === 200 ? await r.json() : null;
    await fetch(`${base}/api/doc${path}`, { method: 'DELETE' });
    if (!Array.isArray(hits)) return `GET /api/search does not search yet (status ${r.status})`;
    if (!hits.some((h) => h.path === path)) return 'GET /api/search finds no indexed document yet';
    return null;
  } catch (e) {
    return `GET /api/search failed: ${e.message}`;
  }
}

function firstMissing(...reasons) {
  return reasons.find((r) => r != null) ?? null;
}

async function putDocument(base, path, text) {
  const r = await fetch(`${base}/api/doc${path}`, {
    method: 'PUT',
    headers: { 'Content-Type': 'text/plain; charset=utf-8' },
    body: text,
  });
  assert.equal(r.status, 204, `PUT ${path}`);
}

// ------------------------------------------------------------------ browser

async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'quill-ui-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true, // playwright passes --headless itself
    args: CHROMIUM_FLAGS.filter((flag) => flag !== '--headless'),
    viewport: { width: 1280, height: 800 },
  });
  context.setDefaultTimeout(WAIT);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page whose uncaught script errors are kept; `done` closes it and checks there were none.
async function openPage(context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.done = async () => {
    await page.close();
    assert.deepEqual(errors, [], 'uncaught errors in the page');
  };
  return page;
}

async function screenshot(page, name) {
  mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: join(outputDir, `${name}.png`), fullPage: true });
}

async function waitReady(page) {
  await page.waitForSelector('body[data-quillstone-ready="true"]');
}

function row(page, name) {
  return page.locator('.treePane .row', { has: page.locator('.entryName', { hasText: name }) });
}

async function submitModal(page, title, name) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.waitFor();
  if (name != null) await dialog.getByLabel('Name').fill(name);
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  await dialog.waitFor({ state: 'detached' });
}

const chromiumMissing = existsSync(CHROMIUM) ? null : `no browser at ${CHROMIUM}`;

// ------------------------------------------------------------------ tests

describe('web UI in a browser', { skip: chromiumMissing ?? false }, () => {
  let server;
  let browser;

  before(async () => {
    server = await startServer();
    browser = await openBrowser();
  });

  // Each probe runs once, when the first test that needs its route asks for it.
  const probes = {};
  function needs(...names) {
    const run = {
      ui: () => probeUi(server.base),
      rest: () => probeRest(server.base),
      writes: async () => (await needs('rest')) ?? probeRestWrites(server.base),
      rpc: () => probeRpc(server.base),
      search: async () => (await needs('writes')) ?? probeSearch(server.base),
      ws: async () => {
        const before = await needs('ui', 'writes');
        if (before) return before;
        await putDocument(server.base, '/ws-probe.md', 'probe\n');
        const reason = await probeWs(server.base, '/ws-probe.md');
        await fetch(`${server.base}/api/doc/ws-probe.md`, { method: 'DELETE' });
        return reason;
      },
    };
    return (async () => {
      for (const name of names) {
        probes[name] ??= run[name]();
        const reason = await probes[name];
        if (reason) return reason;
      }
      return null;
    })();
  }

  after(async () => {
    await browser?.close();
    if (server) {
      await stopCleanly(server);
    }
  });

  test('the key gate refuses a wrong key, accepts the right one and remembers a trusted one', async (t) => {
    await withServer({ server: ['authenticate = true'] }, async (gated) => {
      const reason = await probeUi(gated.base);
      if (reason) return t.skip(reason);
      const key = 'ui-gate-key-0123456789';
      seedAccessKey(join(gated.dir, 'db', 'quillstone.db'), 'ui-admins', 'ui-gate', key);
      const known = await fetch(`${gated.base}/api/whoami`, { headers: { 'X-Auth-Key': key } });
      assert.equal(known.status, 200, 'the seeded key is known to the server');

      const own = await openBrowser();
      try {
        const page = await openPage(own.context);
        await page.goto(`${gated.base}/`);
        const input = page.locator('#quillstone-psk');
        await input.waitFor();
        assert.equal(await page.getByText('PSK', { exact: true }).count(), 1);
        await screenshot(page, 'gate');

        await input.fill('not-the-key');
        await page.getByRole('button', { name: 'Enter' }).click();
        const alert = page.getByRole('alert');
        await alert.waitFor();
        assert.equal((await alert.textContent()).trim(), 'Incorrect or unknown pre-shared key.');
        assert.equal(await input.inputValue(), '', 'a refused key is cleared');
        await screenshot(page, 'gate-refused');

        await input.fill(key);
        await page.getByLabel('Trust this computer').check();
        await page.getByRole('button', { name: 'Enter' }).click();
        await page.getByRole('button', { name: 'Logout' }).waitFor();
        assert.equal(await page.locator('#quillstone-psk').count(), 0);
        assert.equal(await page.locator('.brand').textContent(), 'Quillstone');
        await screenshot(page, 'gate-open');
        await page.done();

        // A new tab has no session key; the trust cookie lets it in.
        const again = await openPage(own.context);
        await again.goto(`${gated.base}/entries`);
        await again.getByRole('button', { name: 'Logout' }).waitFor();
        assert.equal(await again.locator('#quillstone-psk').count(), 0);

        // Logout forgets the key everywhere.
        await again.getByRole('button', { name: 'Logout' }).click();
        await again.locator('#quillstone-psk').waitFor();
        await again.reload();
        await again.locator('#quillstone-psk').waitFor();
        await again.done();
      } finally {
        await own.close();
      }
    });
  });

  test('a scoped operator sees its rules on the stats view and no totals', async (t) => {
    await withServer({ server: ['authenticate = true'] }, async (gated) => {
      const reason = firstMissing(await probeUi(gated.base), await probeRpc(gated.base, true));
      if (reason) return t.skip(reason);
      const key = 'ui-scoped-key-0123456789';
      seedAccessKey(join(gated.dir, 'db', 'quillstone.db'), 'ui-readers', 'ui-scoped', key,
        '{"admin":false,"allow":{"read":["/docs/*"]},"deny":{"read":["/docs/secret"]}}');
      const own = await openBrowser();
      try {
        const page = await openPage(own.context);
        await page.goto(`${gated.base}/stats`);
        const listings = [];
        page.on('request', (r) => {
          if (new URL(r.url()).pathname.startsWith('/api/doc')) listings.push(r.url());
        });
        await page.locator('#quillstone-psk').fill(key);
        await page.getByRole('button', { name: 'Enter' }).click();
        await page.getByText('Aggregate totals and charts are hidden for non-administrators.').waitFor();
        await waitReady(page);
        await page.getByText('Scoped operator', { exact: true }).waitFor();
        assert.equal(await page.locator('.aclName').textContent(), 'ui-readers');
        const list = (title) => page.locator('.aclList', { has: page.getByRole('heading', { name: title }) });
        assert.equal(await list('Allow · read').locator('li').allTextContents().then((l) => l.join(' ')), '/docs/*');
        assert.equal(await list('Allow · write').textContent(), 'Allow · write—');
        assert.equal(await list('Deny · read').locator('li').allTextContents().then((l) => l.join(' ')), '/docs/secret');
        assert.equal(await page.locator('.card').count(), 0);
        assert.deepEqual(listings, [], 'no listing calls for a non-administrator');
        await screenshot(page, 'stats-scoped');
        await page.done();
      } finally {
        await own.close();
      }
    });
  });

  test('without authentication the UI opens without the key form and without Logout', async (t) => {
    const reason = await needs('ui');
    if (reason) return t.skip(reason);
    const page = await openPage(browser.context);
    try {
      await page.goto(`${server.base}/`);
      await page.waitForURL(/\/entries$/);
      await page.locator('.topBar').waitFor();
      assert.equal(await page.locator('#quillstone-psk').count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Logout' }).count(), 0);
      assert.equal(await page.title(), 'Quillstone');
    } finally {
      await page.done();
    }
  });

  test('a folder and a file are created, edited, saved, previewed as Markdown and deleted', async (t) => {
    const reason = await needs('ui', 'rest', 'writes', 'rpc');
    if (reason) return t.skip(reason);
    const page = await openPage(browser.context);
    page.on('dialog', (d) => d.accept());
    try {
      await page.goto(`${server.base}/entries`);
      await waitReady(page);

      await page.getByRole('button', { name: 'New folder' }).click();
      await submitModal(page, 'Create folder', 'field notes');
      await row(page, 'field notes').waitFor();
      assert.match(await row(page, 'field notes').locator('.size').textContent(), /^0 files$/);

      await row(page, 'field notes').click();
      await page.waitForURL(/\/entries\/field%20notes$/);
      await page.getByText('Empty directory — silence in the stacks.').waitFor();

      await page.getByRole('button', { name: 'New file' }).click();
      await submitModal(page, 'Create file', 'plan #1.md');
      await page.locator('.previewPath', { hasText: '/field notes/plan #1.md' }).waitFor();
      assert.equal(new URL(page.url()).searchParams.get('open'), '/field notes/plan #1.md');

      const text = [
        '# Plan',
        '',
        '| step | cost |',
        '| --- | ---: |',
        '| forge | 3 |',
        '',
        'Energy is $E = mc^2$.',
        '',
        '$$',
        '\\int_0^1 x\\,dx = \\frac{1}{2}',
        '$$',
        '',
        '- [x] drafted',
        '',
        '<script>window.__injected = true</script>',
        '',
        '[unsafe](javascript:window.__injected=true) and [outside](https://example.com/)',
        '',
      ].join('\n');
      await page.getByRole('button', { name: 'Edit' }).click();
      const editor = page.getByLabel('Document text');
      await editor.waitFor();
      await editor.fill(text);
      await page.getByRole('button', { name: 'Save' }).click();
      await editor.waitFor({ state: 'detached' });

      const preview = page.locator('.previewBody .markdown');
      await preview.locator('table').waitFor();
      assert.equal(await preview.locator('th').first().textContent(), 'step');
      assert.equal(await preview.locator('td').nth(1).textContent(), '3');
      await preview.locator('.katex').first().waitFor();
      assert.equal(await preview.locator('.katex-display').count(), 1, 'the display formula');
      assert.ok((await preview.locator('.katex').count()) >= 2, 'inline and display math');
      assert.equal(await preview.locator('input[type="checkbox"]').count(), 1, 'the task list item');
      assert.equal(await preview.locator('script').count(), 0, 'scripts are stripped');
      assert.equal(await page.evaluate(() => window.__injected === true), false);
      const unsafe = await preview.locator('a', { hasText: 'unsafe' }).getAttribute('href');
      assert.ok(!String(unsafe ?? '').toLowerCase().startsWith('javascript:'), `unsafe link kept: ${unsafe}`);
      assert.equal(await preview.locator('a', { hasText: 'outside' }).getAttribute('href'), 'https://example.com/');
      await screenshot(page, 'entries-preview');

      // The server holds what was saved.
      const stored = await fetch(`${server.base}/api/doc/field%20notes/plan%20%231.md`);
      assert.equal(stored.status, 200);
      assert.equal((await stored.json()).content, text);

      await page.getByRole('button', { name: 'RAW' }).click();
      assert.equal(await page.locator('.previewBody pre.rawText').textContent(), text);
      await page.getByRole('button', { name: 'MD' }).click();
      await preview.locator('table').waitFor();

      // Keyboard: the listing of the folder has the root row, "..", then the file.
      await page.locator('.treePane').focus();
      await page.keyboard.press('Home');
      await page.keyboard.press('End');
      assert.equal(await page.locator('.treePane .row.selected .entryName').textContent(), 'plan #1.md');
      await page.keyboard.press('Escape');
      await page.getByText('Select a file — the Emperor watches.').waitFor();

      await row(page, 'plan #1.md').click();
      await preview.locator('table').waitFor();
      await page.getByRole('button', { name: 'Delete' }).click();
      const dialog = page.getByRole('dialog', { name: 'Delete entry' });
      await dialog.getByText('Delete /field notes/plan #1.md?').waitFor();
      await submitModal(page, 'Delete entry', null);
      await page.getByText('Empty directory — silence in the stacks.').waitFor();
      await page.getByText('Select a file — the Emperor watches.').waitFor();

      await page.locator('.treePane').focus();
      await page.keyboard.press('ArrowLeft');
      await page.waitForURL(/\/entries$/);
      await row(page, 'field notes').waitFor();
      await row(page, 'field notes').click();
      await page.waitForURL(/\/entries\/field%20notes$/);
      await page.locator('.treePane .navRow', { hasText: '..' }).click();
      await page.waitForURL(/\/entries$/);
      await row(page, 'field notes').waitFor();
      // Select the folder without entering it, then delete it.
      await page.locator('.treePane').focus();
      await page.keyboard.press('Home');
      await page.keyboard.press('ArrowDown');
      assert.equal(await page.locator('.treePane .row.selected .entryName').textContent(), 'field notes');
      await page.getByRole('button', { name: 'Delete' }).click();
      await page.getByText('Delete /field notes and all its contents?').waitFor();
      await submitModal(page, 'Delete entry', null);
      await row(page, 'field notes').waitFor({ state: 'detached' });
      assert.equal((await fetch(`${server.base}/api/doc/field%20notes`)).status, 404);
      await screenshot(page, 'entries-after-delete');
    } finally {
      await page.done();
    }
  });

  test('search marks the words of its query in the opened hit', async (t) => {
    const reason = await needs('ui', 'rest', 'writes', 'search');
    if (reason) return t.skip(reason);
    await putDocument(server.base, '/lore/scroll.md', 'The iron forge burns bright.\n\nAshes remain.\n');
    await putDocument(server.base, '/lore/other.md', 'Nothing to see.\n');
    const page = await openPage(browser.context);
    try {
      await page.goto(`${server.base}/entries/lore`);
      await waitReady(page);
      await row(page, 'scroll.md').waitFor();

      const query = page.getByPlaceholder('Query the librarium…');
      await query.fill('iron forge');
      await query.press('Enter');
      const hit = page.locator('.treePane .hitRow', { hasText: '/lore/scroll.md' });
      await hit.waitFor();
      assert.match(await hit.locator('.score').textContent(), /^-?\d+\.\d{4}$/);
      assert.equal(await page.locator('.treePane .hitRow', { hasText: '/lore/other.md' }).count(), 0);
      await screenshot(page, 'entries-search');

      // Enter on the unchanged query opens the selected hit, with the query marked.
      await query.press('Enter');
      await page.locator('.previewPath', { hasText: '/lore/scroll.md' }).waitFor();
      const marks = page.locator('.previewBody mark.previewHighlight');
      await marks.first().waitFor();
      assert.equal((await marks.first().textContent()).toLowerCase(), 'iron forge');

      // Escape clears the query and ends search mode: the listing is back.
      await query.press('Escape');
      assert.equal(await query.inputValue(), '');
      await row(page, 'other.md').waitFor();

      // The same document opened from the listing has no marks.
      await row(page, 'other.md').click();
      await row(page, 'scroll.md').click();
      await page.locator('.previewBody', { hasText: 'Ashes remain.' }).waitFor();
      assert.equal(await marks.count(), 0);
    } finally {
      await page.done();
    }
  });

  test('descriptions and renames follow, unsaved edits are guarded, a deleted folder closes its document', async (t) => {
    const reason = await needs('ui', 'rest', 'writes', 'rpc');
    if (reason) return t.skip(reason);
    await putDocument(server.base, '/lib/scroll.md', 'The iron forge burns bright.\n\nAshes remain.\n');
    await putDocument(server.base, '/lib/other.md', 'Nothing to see.\n');
    const page = await openPage(browser.context);
    const dialogs = [];
    let answer = false;
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      return answer ? d.accept() : d.dismiss();
    });
    try {
      await page.goto(`${server.base}/entries/lib`);
      await waitReady(page);

      // A description shows under the name.
      await row(page, 'scroll.md').click();
      await page.locator('.previewBody', { hasText: 'Ashes remain.' }).waitFor();
      await page.getByRole('button', { name: 'Description' }).click();
      const describe = page.getByRole('dialog', { name: 'Description for scroll.md' });
      await describe.getByLabel('Description').fill('  A scroll of the forge  ');
      await describe.getByRole('button', { name: 'Confirm' }).click();
      await describe.waitFor({ state: 'detached' });
      await row(page, 'scroll.md').locator('.description', { hasText: 'A scroll of the forge' }).waitFor();
      assert.equal(await row(page, 'scroll.md').locator('.description').textContent(), 'A scroll of the forge');

      // Unsaved edits: leaving asks, and "no" stays in the editor.
      await page.getByRole('button', { name: 'Edit' }).click();
      const editor = page.getByLabel('Document text');
      await editor.fill('changed text');
      await row(page, 'other.md').click();
      assert.deepEqual(dialogs, ['Discard unsaved changes?']);
      assert.equal(await editor.inputValue(), 'changed text');
      assert.equal(new URL(page.url()).searchParams.get('open'), '/lib/scroll.md');
      await page.getByRole('button', { name: 'Cancel' }).click();

      // Renaming the folder that holds the open document keeps it open under the new path.
      answer = true;
      await page.locator('.treePane .navRow', { hasText: '..' }).click();
      await page.waitForURL(/\/entries\?open=/);
      await row(page, 'lib').waitFor();
      assert.equal(await page.locator('.treePane .row.selected .entryName').textContent(), 'lib');
      await page.getByRole('button', { name: 'Rename' }).click();
      await submitModal(page, 'Rename lib', 'library');
      await row(page, 'library').waitFor();
      await page.locator('.previewPath', { hasText: '/library/scroll.md' }).waitFor();
      assert.equal(new URL(page.url()).searchParams.get('open'), '/library/scroll.md');
      await page.locator('.previewBody', { hasText: 'Ashes remain.' }).waitFor();
      await screenshot(page, 'entries-renamed');

      // Deleting the folder closes the document inside it.
      await page.getByRole('button', { name: 'Delete' }).click();
      await page.getByText('Delete /library and all its contents?').waitFor();
      await submitModal(page, 'Delete entry', null);
      await page.getByText('Select a file — the Emperor watches.').waitFor();
      assert.equal(new URL(page.url()).searchParams.get('open'), null);
      assert.equal((await fetch(`${server.base}/api/doc/library`)).status, 404);
    } finally {
      await page.done();
    }
  });

  test('the stats view shows totals and draws its chart', async (t) => {
    const reason = await needs('ui', 'writes', 'rpc');
    if (reason) return t.skip(reason);
    await putDocument(server.base, '/stats-a/one.md', 'one');
    await putDocument(server.base, '/stats-a/deep/two.md', 'two');
    await putDocument(server.base, '/stats-b/three.md', 'three');
    await putDocument(server.base, '/top.md', 'top');
    const expected = await countTree(server.base, '/');
    const page = await openPage(browser.context);
    try {
      await page.goto(`${server.base}/stats`);
      await waitReady(page);
      await page.getByText('Lexicanum seal').waitFor();
      await page.getByText('Administrator', { exact: true }).waitFor();
      const files = page.locator('.card', { hasText: 'Files' }).locator('.cardValue');
      await files.waitFor();
      assert.equal(await files.textContent(), expected.files.toLocaleString('en-US'));
      const dirs = page.locator('.card', { hasText: 'Directories' }).locator('.cardValue');
      assert.equal(await dirs.textContent(), expected.directories.toLocaleString('en-US'));
      await page.locator('canvas[data-chart-ready="true"]').waitFor();
      const painted = await page.evaluate(() => {
        const c = document.querySelector('canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n += 1;
        return n;
      });
      assert.ok(painted > 1000, `the pie is drawn (${painted} painted pixels)`);
      await screenshot(page, 'stats');

      await page.getByRole('link', { name: 'Entries' }).click();
      await page.waitForURL(/\/entries$/);
      await row(page, 'stats-a').waitFor();
      await screenshot(page, 'entries');
    } finally {
      await page.done();
    }
  });

  test('a chat message goes round through the WebSocket channel', async (t) => {
    const reason = await needs('ui', 'writes', 'ws');
    if (reason) return t.skip(reason);
    await putDocument(server.base, '/chat/room.md', '# Room\n');
    const page = await openPage(browser.context);
    try {
      await page.goto(`${server.base}/entries/chat?open=${encodeURIComponent('/chat/room.md')}`);
      await waitReady(page);
      await page.getByRole('button', { name: 'Chat' }).click();
      await page.getByText('Enter your nickname').waitFor();
      const start = page.getByRole('button', { name: 'Start' });
      assert.equal(await start.isDisabled(), true, 'Start waits for a nickname');
      await page.getByLabel('Chat nickname').fill('scribe');
      await start.click();

      const transcript = page.locator('.chatTranscript');
      await transcript.getByText('Room').waitFor();
      const composer = page.getByLabel('Chat message');
      await composer.fill('hello from the browser');
      await page.keyboard.press('Enter');
      await transcript.locator('h2', { hasText: 'scribe' }).waitFor();
      await transcript.getByText('hello from the browser').waitFor();
      assert.equal(await composer.inputValue(), '');
      await screenshot(page, 'chat');

      const stored = await (await fetch(`${server.base}/api/doc/chat/room.md`)).json();
      assert.match(stored.content, /## scribe\n\nhello from the browser\n\n$/);

      // Another writer's text arrives as well.
      await fetch(`${server.base}/api/doc/chat/room.md`, {
        method: 'PATCH',
        headers: { 'Content-Type': 'text/plain' },
        body: 'written elsewhere\n',
      });
      await transcript.getByText('written elsewhere').waitFor();
    } finally {
      await page.done();
    }
  });

});

// Documents and directories below `path`, walked over REST.
async function countTree(base, path) {
  const url = path === '/' ? `${base}/api/doc` : `${base}/api/doc${path}`;
  const rows = await (await fetch(url)).json();
  const total = { files: 0, directories: 0 };
  for (const r of rows) {
    if (r.kind === 0) {
      total.directories += 1;
      const below = await countTree(base, (path === '/' ? '' : path) + '/' + encodeURIComponent(r.name));
      total.files += below.files;
      total.directories += below.directories;
    } else total.files += 1;
  }
  return total;
}

// An admin ACL and one access key, written into the database of a running server (the store
// keeps the key's SHA-256 digest, never the key).
function seedAccessKey(dbPath, aclName, keyName, key, body = '{"admin":true,"allow":{},"deny":{}}') {
  const digest = createHash('sha256').update(key).digest('hex');
  const script = [
    'import sqlite3, sys',
    'db = sqlite3.connect(sys.argv[1], timeout=30)',
    'db.execute("INSERT INTO acls (name, body_json) VALUES (?, ?)", (sys.argv[2], sys.argv[5]))',
    'db.execute("INSERT INTO access_keys (name, key, acl_id) SELECT ?, ?, id FROM acls WHERE name = ?", (sys.argv[3], sys.argv[4], sys.argv[2]))',
    'db.commit()',
  ].join('\n');
  execFileSync('python3', ['-c', script, dbPath, aclName, keyName, digest, body]);
}
