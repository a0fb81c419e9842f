// The web UI's pure rules, run in Node on the UI's own modules: path encoding, the entries
// path, listing display and order, name checks, search marks, document links, chat commands
// and the statistics walk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encodePath, childPath, parentPath } from '../../ui/src/api.js';
import {
  directoryFromSplat,
  formatModified,
  formatSize,
  nameProblem,
  sortRows,
  timestampMillis,
} from '../../ui/src/entries/format.js';
import { highlightTerms, splitMatches } from '../../ui/src/markdown/highlight.js';
import { isOutsideLink, resolveDocumentLink } from '../../ui/src/markdown/links.js';
import { parseNickCommand, webSocketUrl } from '../../ui/src/chat/commands.js';
import { formatMegabytes, pathList, scanTree } from '../../ui/src/stats/stats.js';

test('REST paths encode each name as a URI component', () => {
  const cases = [
    ['empty', '', '/'],
    ['blank', '   ', '/'],
    ['root', '/', '/'],
    ['plain', '/notes/a.md', '/notes/a.md'],
    ['spaces and hash', '/field notes/plan #1.md', '/field%20notes/plan%20%231.md'],
    ['leading slashes and empty names', '//a//b/', '/a/b'],
    ['no leading slash', 'a/b', '/a/b'],
    ['question mark and percent', '/q?/100%', '/q%3F/100%25'],
    ['unicode', '/café', '/caf%C3%A9'],
  ];
  for (const [name, input, expected] of cases) assert.equal(encodePath(input), expected, name);
  assert.equal(childPath('/', 'a'), '/a');
  assert.equal(childPath('/a', 'b'), '/a/b');
  assert.equal(parentPath('/a'), '/');
  assert.equal(parentPath('/a/b'), '/a');
});

test('the entries path names the directory, one decoded segment per name', () => {
  const cases = [
    ['nothing', '', '/'],
    ['slash', '/', '/'],
    ['one name', '/notes', '/notes'],
    ['encoded', '/field%20notes/plan%20%231', '/field notes/plan #1'],
    ['undecodable kept', '/100%/x', '/100%/x'],
    ['doubled slashes', '//a//b/', '/a/b'],
  ];
  for (const [name, input, expected] of cases) assert.equal(directoryFromSplat(input), expected, name);
});

test('listing rows show counts, sizes and times; columns sort with stable ties', () => {
  assert.equal(formatSize({ kind: 0, recursive_file_count: 3 }), '3 files');
  assert.equal(formatSize({ kind: 1, size_bytes: 12 }), '12 B');
  const ns = Date.UTC(2024, 4, 17, 12, 30) * 1e6;
  assert.equal(timestampMillis(ns), Date.UTC(2024, 4, 17, 12, 30), 'nanoseconds become milliseconds');
  assert.equal(timestampMillis(1700000000000), 1700000000000, 'milliseconds stay');
  assert.equal(timestampMillis(0), 0);
  assert.equal(formatModified(0), '');
  assert.equal(formatModified(null), '');
  assert.match(formatModified(ns), /2024/);

  const rows = [
    { name: 'b.md', kind: 1, size_bytes: 5, modified_at: 3 },
    { name: 'z', kind: 0, recursive_file_count: 7, modified_at: 1 },
    { name: 'a.md', kind: 1, size_bytes: null, modified_at: 2 },
    { name: 'c', kind: 0, recursive_file_count: 0 },
    { name: 'd.md', kind: 1, size_bytes: 5, modified_at: 2 },
  ];
  const names = (sorted) => sorted.map((r) => r.name).join(' ');
  assert.equal(names(sortRows(rows, null)), 'c z a.md b.md d.md', 'directories first, then by name');
  assert.equal(names(sortRows(rows, { key: 'name', dir: 'asc' })), 'a.md b.md c d.md z');
  assert.equal(names(sortRows(rows, { key: 'name', dir: 'desc' })), 'z d.md c b.md a.md');
  assert.equal(names(sortRows(rows, { key: 'size', dir: 'asc' })), 'a.md c b.md d.md z', 'absent size is -1');
  assert.equal(names(sortRows(rows, { key: 'modified', dir: 'asc' })), 'c z a.md d.md b.md', 'absent time is 0');
  assert.equal(names(sortRows(rows, { key: 'modified', dir: 'desc' })), 'b.md a.md d.md z c');
});

test('entry names are checked before any request', () => {
  const cases = [
    ['', 'Name is required.'],
    ['   ', 'Name is required.'],
    ['.', 'Name cannot be . or ..'],
    ['..', 'Name cannot be . or ..'],
    ['a/b', 'Name cannot contain path separators.'],
    ['a\\b', 'Name cannot contain path separators.'],
    ['notes.md', null],
    [' spaced name ', null],
  ];
  for (const [input, expected] of cases) assert.equal(nameProblem(input), expected, JSON.stringify(input));
});

test('search marks: whole query and its words, each once, longest and earliest first', () => {
  assert.deepEqual(highlightTerms('  Forge the Forge  '), ['Forge the Forge', 'Forge', 'the']);
  assert.deepEqual(highlightTerms('a bc'), ['a bc', 'bc'], 'one-letter words are not terms');
  assert.deepEqual(highlightTerms('x'), ['x'], 'the whole query counts whatever its length');
  assert.deepEqual(highlightTerms('   '), []);

  const marked = (text, query) =>
    splitMatches(text, highlightTerms(query))
      .map((p) => (p.mark ? `[${p.text}]` : p.text))
      .join('');
  const cases = [
    ['case-insensitive', 'The forge, the FORGE.', 'forge', 'The [forge], the [FORGE].'],
    ['longest at the same start', 'iron forge iron', 'iron forge', '[iron forge] [iron]'],
    ['earliest wins', 'abcd', 'bcd ab', '[ab]cd'],
    ['repeated', 'aaaa', 'aa', '[aa][aa]'],
    ['no match', 'nothing here', 'forge', 'nothing here'],
    ['regex characters are text', 'cost (x+1)*2', '(x+1)*2', 'cost [(x+1)*2]'],
  ];
  for (const [name, text, query, expected] of cases) assert.equal(marked(text, query), expected, name);
});

test('document links: outside links stay links, others resolve inside the tree', () => {
  for (const href of ['', '#top', 'http://x', 'HTTPS://x', 'mailto:a@b', 'Tel:123', undefined]) {
    assert.equal(isOutsideLink(href), true, String(href));
  }
  for (const href of ['other.md', './a', '../b', '/abs.md', 'ftp://x', 'javascript:alert(1)']) {
    assert.equal(isOutsideLink(href), false, href);
  }
  const cases = [
    ['sibling', '/notes', 'other.md', '/notes/other.md', ''],
    ['dot names dropped', '/notes', './a/./b.md', '/notes/a/b.md', ''],
    ['dot dot', '/notes/deep', '../up.md', '/notes/up.md', ''],
    ['never above the root', '/notes', '../../../x.md', '/x.md', ''],
    ['absolute', '/notes', '/top/t.md', '/top/t.md', ''],
    ['fragment kept', '/notes', 'b.md#part-2', '/notes/b.md', '#part-2'],
    ['encoded names', '/', 'field%20notes/plan.md', '/field notes/plan.md', ''],
  ];
  for (const [name, base, href, path, hash] of cases) {
    assert.deepEqual(resolveDocumentLink(base, href), { path, hash }, name);
  }
});

test('chat: the WebSocket URL follows the page and "/nick" changes the nickname', () => {
  assert.equal(webSocketUrl({ protocol: 'http:', host: '127.0.0.1:8080' }), 'ws://127.0.0.1:8080/ws');
  assert.equal(webSocketUrl({ protocol: 'https:', host: 'q.example' }), 'wss://q.example/ws');
  const cases = [
    ['/nick scribe', { nick: 'scribe' }],
    ['  /nick   two words  ', { nick: 'two words' }],
    ['/nick', { nick: '' }],
    ['/nick    ', { nick: '' }],
    ['/nickname', null],
    ['hello /nick x', null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseNickCommand(text), expected, JSON.stringify(text));
});

test('statistics: totals, slices in name order, megabytes and ACL path lists', async () => {
  const tree = {
    '/': [
      { kind: 0, name: 'zeta' },
      { kind: 0, name: 'alpha' },
      { kind: 1, name: 'top.md', size_bytes: 1024 },
    ],
    '/alpha': [
      { kind: 0, name: 'deep' },
      { kind: 1, name: 'a.md', size_bytes: 10 },
    ],
    '/alpha/deep': [{ kind: 1, name: 'b.md', size_bytes: 20 }],
    '/zeta': [],
  };
  const asked = [];
  const { totals, slices } = await scanTree(async (path) => {
    asked.push(path);
    return tree[path];
  });
  assert.deepEqual(totals, { files: 3, directories: 3, bytes: 1054 });
  assert.deepEqual(slices, [
    { label: '(root)', count: 1 },
    { label: 'alpha', count: 2 },
    { label: 'zeta', count: 0 },
  ]);
  assert.deepEqual(asked.sort(), ['/', '/alpha', '/alpha/deep', '/zeta']);

  const noRootFiles = await scanTree(async (path) => (path === '/' ? [{ kind: 0, name: 'd' }] : []));
  assert.deepEqual(noRootFiles.slices, [{ label: 'd', count: 0 }], 'no "(root)" slice without root documents');

  const mb = 1024 * 1024;
  const cases = [
    [0, '0.00 MB'],
    [-5, '0.00 MB'],
    [100, '<0.01 MB'],
    [1.5 * mb, '1.50 MB'],
    [9.999 * mb, '10.00 MB'],
    [10 * mb, '10.0 MB'],
    [123.45 * mb, '123.5 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatMegabytes(bytes), text, String(bytes));
  assert.deepEqual(pathList(['/a', '', '  ', 3, null, '/b']), ['/a', '/b']);
  assert.deepEqual(pathList(undefined), []);
});

test('browser storage: the trust and nickname cookies carry their attributes', async () => {
  const written = [];
  const jar = new Map();
  globalThis.document = {
    get cookie() {
      return [...jar].map(([k, v]) => `${k}=${v}`).join('; ');
    },
    set cookie(text) {
      written.push(text);
      const [pair] = text.split(';');
      const eq = pair.indexOf('=');
      const maxAge = /max-age=(\d+)/i.exec(text)?.[1];
      if (maxAge === '0') jar.delete(pair.slice(0, eq));
      else jar.set(pair.slice(0, eq), pair.slice(eq + 1));
    },
  };
  globalThis.window = { location: { protocol: 'http:' } };
  try {
    const storage = await import('../../ui/src/storage.js');
    storage.setTrustedKey('k ey;=');
    assert.equal(written.at(-1), 'quillstone_psk_trust=k%20ey%3B%3D; path=/; max-age=34560000; SameSite=Lax');
    assert.equal(storage.getTrustedKey(), 'k ey;=');
    storage.clearTrustedKey();
    assert.equal(written.at(-1), 'quillstone_psk_trust=; path=/; max-age=0; SameSite=Lax');
    assert.equal(storage.getTrustedKey(), '');

    storage.setNickname('  scribe ');
    assert.equal(written.at(-1), 'quillstone_webui_chat_nick=scribe; Path=/; Max-Age=34560000; SameSite=Lax');
    assert.equal(storage.getNickname(), 'scribe');
    const before = written.length;
    storage.setNickname('   ');
    assert.equal(written.length, before, 'a blank nickname is never written');

    // Over HTTPS the key cookie is never sent over plain HTTP.
    globalThis.window.location.protocol = 'https:';
    storage.setTrustedKey('secret');
    assert.equal(written.at(-1), 'quillstone_psk_trust=secret; path=/; max-age=34560000; SameSite=Lax; Secure');
  } finally {
    delete globalThis.document;
    delete globalThis.window;
  }
});
