// The entries view: a tree pane listing one directory (or the hits of a search), the actions
// bar with its modal forms, and the preview pane of the open document. The directory lives
// in the browser path, the open document in the "open" query parameter.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router';
import {
  baseName,
  childPath,
  createDirectory,
  deleteEntry,
  encodePath,
  listDirectory,
  parentPath,
  readDocument,
  rpc,
  saveDocument,
  searchDocuments,
} from '../api.js';
import { highlightTerms } from '../markdown/highlight.js';
import { useAppShell } from '../Shell.jsx';
import { EntryModal } from './EntryModal.jsx';
import { decodeName, directoryFromSplat, formatModified, formatSize, sortRows } from './format.js';
import { PreviewPane } from './PreviewPane.jsx';

const NARROW = '(max-width: 768px)';

function entriesUrl(dir, open) {
  const p = encodePath(dir);
  return '/entries' + (p === '/' ? '' : p) + (open ? '?' + new URLSearchParams({ open }).toString() : '');
}

function isInside(path, entry) {
  return path === entry || path.startsWith(entry === '/' ? '/' : entry + '/');
}

function useNarrow() {
  const [narrow, setNarrow] = useState(() => window.matchMedia?.(NARROW).matches ?? false);
  useEffect(() => {
    const mq = window.matchMedia?.(NARROW);
    if (!mq) return undefined;
    const change = () => setNarrow(mq.matches);
    mq.addEventListener('change', change);
    return () => mq.removeEventListener('change', change);
  }, []);
  return narrow;
}

function isTextTarget(el) {
  if (!el) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = (el.getAttribute('type') || 'text').toLowerCase();
    return !['checkbox', 'radio', 'button', 'submit', 'reset'].includes(type);
  }
  return false;
}

export function EntriesView() {
  const location = useLocation();
  const navigate = useNavigate();
  const [searchParams] = useSearchParams();
  const { setAppReady } = useAppShell();
  const narrow = useNarrow();

  // The raw (still encoded) path: each segment is decoded exactly once, here.
  const dir = directoryFromSplat(location.pathname.replace(/^\/entries(?=\/|$)/, ''));
  const openPath = searchParams.get('open') || '';

  const [listing, setListing] = useState({ loading: true, error: '', rows: [] });
  const [refresh, setRefresh] = useState(0);
  const [sort, setSort] = useState(null);
  const [selected, setSelected] = useState(0);
  const pendingSelect = useRef(FIRST_ENTRY); // a name to select once the listing arrives
  const firstLoad = useRef(true);

  const [search, setSearch] = useState(null); // { query, loading, error, hits, remembered }
  const [searchInput, setSearchInput] = useState('');
  const [scope, setScope] = useState('local');

  const [modal, setModal] = useState(null);
  const [doc, setDoc] = useState({ loading: false, error: '', text: '' });
  const [docVersion, setDocVersion] = useState(0);
  const [raw, setRaw] = useState(false);
  const [full, setFull] = useState(false);
  const [chat, setChat] = useState(false);
  const [editor, setEditor] = useState(null);
  const [editLoading, setEditLoading] = useState(false);
  const [highlightQuery, setHighlightQuery] = useState('');
  const [mobilePane, setMobilePane] = useState('tree');

  const treePane = useRef(null);
  const previewBody = useRef(null);

  // Refs for handlers that must see the latest state.
  const dirty = editor != null && editor.text !== editor.loaded;
  const confirmLeave = useCallback(() => !dirty || window.confirm('Discard unsaved changes?'), [dirty]);

  // ---------------------------------------------------------------- listing
  useEffect(() => {
    let live = true;
    setListing((l) => ({ ...l, loading: true, error: '' }));
    listDirectory(dir)
      .then((rows) => {
        if (live) setListing({ loading: false, error: '', rows });
      })
      .catch((e) => {
        if (live) setListing({ loading: false, error: e.message, rows: [] });
      })
      .finally(() => {
        if (live && firstLoad.current) {
          firstLoad.current = false;
          setAppReady();
        }
      });
    return () => {
      live = false;
    };
  }, [dir, refresh, setAppReady]);

  const entries = useMemo(() => sortRows(listing.rows, sort), [listing.rows, sort]);
  const navRows = useMemo(() => {
    const rows = [{ nav: 'root', name: '/', glyph: '⌂' }];
    if (dir !== '/') rows.push({ nav: 'up', name: '..', glyph: '↑' });
    return rows;
  }, [dir]);
  const rows = useMemo(() => {
    if (search) return [...navRows, ...(search.hits ?? []).map((hit) => ({ hit }))];
    return [...navRows, ...entries.map((entry) => ({ entry }))];
  }, [navRows, entries, search]);

  // Select a row by name once a listing arrives.
  useEffect(() => {
    if (listing.loading || search) return;
    const name = pendingSelect.current;
    pendingSelect.current = null;
    if (name === FIRST_ENTRY) {
      setSelected(rows.length > navRows.length ? navRows.length : 0);
      return;
    }
    if (name != null) {
      const i = rows.findIndex((r) => r.entry && r.entry.name === name);
      if (i >= 0) {
        setSelected(i);
        return;
      }
    }
    setSelected((s) => Math.min(s, rows.length - 1));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [listing]);

  useEffect(() => {
    const el = treePane.current?.querySelector(`[data-row="${selected}"]`);
    el?.scrollIntoView?.({ block: 'nearest' });
  }, [selected, rows]);

  // ---------------------------------------------------------------- the open document
  useEffect(() => {
    setEditor(null);
    if (!openPath) {
      setDoc({ loading: false, error: '', text: '' });
      return undefined;
    }
    let live = true;
    setDoc((d) => ({ ...d, loading: true, error: '' }));
    readDocument(openPath)
      .then((text) => {
        if (live) setDoc({ loading: false, error: '', text });
      })
      .catch((e) => {
        if (live) setDoc({ loading: false, error: e.message, text: '' });
      });
    return () => {
      live = false;
    };
  }, [openPath, docVersion]);

  // A "#fragment" of an in-document link: scroll to that element once the text is there.
  useEffect(() => {
    if (!location.hash || doc.loading) return;
    const id = decodeName(location.hash.slice(1));
    const target = document.getElementById(id) || document.getElementById('user-content-' + id);
    target?.scrollIntoView?.({ block: 'start' });
  }, [location.hash, doc.loading, doc.text]);

  // ---------------------------------------------------------------- navigation
  const goDirectory = useCallback(
    (target, selectName = null) => {
      if (!confirmLeave()) return false;
      setEditor(null);
      pendingSelect.current = selectName ?? FIRST_ENTRY;
      setSelected(0);
      navigate(entriesUrl(target, openPath));
      return true;
    },
    [confirmLeave, navigate, openPath],
  );

  const goParent = useCallback(() => {
    if (dir === '/') return false;
    return goDirectory(parentPath(dir), baseName(dir));
  }, [dir, goDirectory]);

  const openDocument = useCallback(
    (path, { highlight = '', hash = '' } = {}) => {
      if (path !== openPath && !confirmLeave()) return;
      setHighlightQuery(highlight);
      setChat((c) => (path === openPath ? c : false));
      if (path !== openPath) setEditor(null);
      navigate(entriesUrl(dir, path) + hash, { replace: true });
      if (narrow) setMobilePane('preview');
    },
    [openPath, confirmLeave, navigate, dir, narrow],
  );

  const closeDocument = useCallback(() => {
    if (!openPath || !confirmLeave()) return;
    setEditor(null);
    setChat(false);
    setHighlightQuery('');
    navigate(entriesUrl(dir, ''), { replace: true });
    setMobilePane('tree');
    treePane.current?.focus();
  }, [openPath, confirmLeave, navigate, dir]);

  const openFromLink = useCallback(
    (path, hash) => openDocument(path, { hash: hash || '' }),
    [openDocument],
  );

  // ---------------------------------------------------------------- search
  const endSearch = useCallback(
    (goRoot = false) => {
      if (!search) return;
      if (!confirmLeave()) return;
      const remembered = search.remembered;
      setSearch(null);
      setSearchInput('');
      setScope(remembered.scope);
      if (goRoot) {
        goDirectory('/');
        return;
      }
      setSelected(remembered.selected);
      requestAnimationFrame(() => {
        if (treePane.current) treePane.current.scrollTop = remembered.scroll;
      });
    },
    [search, confirmLeave, goDirectory],
  );

  const runSearch = useCallback(
    (query) => {
      const remembered = search?.remembered ?? {
        dir,
        selected,
        scroll: treePane.current?.scrollTop ?? 0,
        scope,
      };
      setSearch({ query, loading: true, error: '', hits: [], remembered });
      setSelected(0);
      searchDocuments(query, scope === 'local' ? dir : undefined)
        .then((hits) =>
          setSearch((s) => (s && s.query === query ? { ...s, loading: false, hits } : s)),
        )
        .catch((e) => setSearch((s) => (s && s.query === query ? { ...s, loading: false, error: e.message } : s)));
      setSelected(navRows.length);
    },
    [search, dir, selected, scope, navRows.length],
  );

  // ---------------------------------------------------------------- rows
  const activate = useCallback(
    (index) => {
      const row = rows[index];
      if (!row) return;
      setSelected(index);
      if (row.nav === 'root') {
        if (search) endSearch(true);
        else goDirectory('/');
      } else if (row.nav === 'up') {
        if (search) endSearch(false);
        else goParent();
      } else if (row.hit) {
        openDocument(row.hit.path, { highlight: search?.query ?? '' });
      } else if (row.entry.kind === 0) {
        goDirectory(childPath(dir, row.entry.name));
      } else {
        openDocument(childPath(dir, row.entry.name));
      }
    },
    [rows, search, endSearch, goDirectory, goParent, openDocument, dir],
  );

  // ---------------------------------------------------------------- keyboard
  const keyState = useRef({});
  keyState.current = { rows, selected, activate, goParent, closeDocument, endSearch, search, dir, openPath, editor };

  useEffect(() => {
    function rowsPerPage() {
      const pane = treePane.current;
      const row = pane?.querySelector('[data-row]');
      const h = row?.offsetHeight || 28;
      return Math.max(1, Math.floor(((pane?.clientHeight ?? 0) * 0.85) / h));
    }
    function onKey(event) {
      if (modal || chat) return;
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      if (isTextTarget(event.target)) return;
      const s = keyState.current;
      const active = document.activeElement;
      if (treePane.current && treePane.current.contains(active)) {
        const last = s.rows.length - 1;
        const move = (i) => {
          event.preventDefault();
          setSelected(Math.max(0, Math.min(last, i)));
        };
        switch (event.key) {
          case 'ArrowUp':
            return move(s.selected - 1);
          case 'ArrowDown':
            return move(s.selected + 1);
          case 'PageUp':
            return move(s.selected - rowsPerPage());
          case 'PageDown':
            return move(s.selected + rowsPerPage());
          case 'Home':
            return move(0);
          case 'End':
            return move(last);
          case 'Enter':
          case 'ArrowRight':
            event.preventDefault();
            s.activate(s.selected);
            return;
          case 'ArrowLeft':
            event.preventDefault();
            if (s.search) s.endSearch(false);
            else if (s.dir !== '/') s.goParent();
            else {
              const first = s.rows.findIndex((r) => !r.nav);
              if (first >= 0) setSelected(first);
            }
            return;
          case 'Escape':
            event.preventDefault();
            if (s.search) s.endSearch(false);
            else s.closeDocument();
            treePane.current?.focus();
            return;
          default:
            return;
        }
      }
      const body = previewBody.current;
      if (body && body.contains(active) && s.openPath && !s.editor) {
        const scroll = (top) => {
          event.preventDefault();
          body.scrollTo({ top });
        };
        switch (event.key) {
          case 'ArrowUp':
            return scroll(body.scrollTop - 48);
          case 'ArrowDown':
            return scroll(body.scrollTop + 48);
          case 'PageUp':
            return scroll(body.scrollTop - body.clientHeight * 0.85);
          case 'PageDown':
            return scroll(body.scrollTop + body.clientHeight * 0.85);
          case 'Home':
            return scroll(0);
          case 'End':
            return scroll(body.scrollHeight);
          case 'ArrowLeft':
            event.preventDefault();
            if (narrow) setMobilePane('tree');
            treePane.current?.focus();
            return;
          case 'Escape':
            event.preventDefault();
            s.closeDocument();
            return;
          default:
            return;
        }
      }
    }
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [modal, chat, narrow]);

  // ---------------------------------------------------------------- editing
  const startEdit = useCallback(async () => {
    if (!openPath) return;
    setEditLoading(true);
    try {
      const text = await readDocument(openPath);
      setDoc({ loading: false, error: '', text });
      setEditor({ text, loaded: text, saving: false, error: '' });
    } catch (e) {
      setDoc((d) => ({ ...d, error: e.message }));
    } finally {
      setEditLoading(false);
    }
  }, [openPath]);

  const save = useCallback(async () => {
    if (!editor) return;
    if (editor.text === editor.loaded) {
      setEditor(null);
      return;
    }
    setEditor((e) => ({ ...e, saving: true, error: '' }));
    try {
      await saveDocument(openPath, editor.text);
      setEditor(null);
      setDoc({ loading: false, error: '', text: editor.text });
      setDocVersion((v) => v + 1);
      setRefresh((r) => r + 1);
    } catch (e) {
      setEditor((ed) => (ed ? { ...ed, saving: false, error: e.message } : ed));
    }
  }, [editor, openPath]);

  // ---------------------------------------------------------------- actions
  const selectedEntry = !search ? rows[selected]?.entry ?? null : null;

  function openForm(kind) {
    const entry = selectedEntry;
    if (kind === 'folder') setModal({ kind, title: 'Create folder', field: 'name' });
    else if (kind === 'file') setModal({ kind, title: 'Create file', field: 'name' });
    else if (!entry) return;
    else if (kind === 'rename') setModal({ kind, entry, title: 'Rename ' + entry.name, field: 'name', initial: entry.name });
    else if (kind === 'describe')
      setModal({ kind, entry, title: 'Description for ' + entry.name, field: 'description', initial: entry.description ?? '' });
    else if (kind === 'delete') {
      const path = childPath(dir, entry.name);
      setModal({
        kind,
        entry,
        title: 'Delete entry',
        text: entry.kind === 0 ? 'Delete ' + path + ' and all its contents?' : 'Delete ' + path + '?',
      });
    }
  }

  async function confirmForm(value) {
    const m = modal;
    if (m.kind === 'folder') {
      await createDirectory(childPath(dir, value));
      pendingSelect.current = value;
      setRefresh((r) => r + 1);
    } else if (m.kind === 'file') {
      const path = childPath(dir, value);
      await rpc('create_document', { path, content: '' });
      pendingSelect.current = value;
      setRefresh((r) => r + 1);
      setModal(null);
      openDocument(path);
      return;
    } else if (m.kind === 'rename') {
      const oldPath = childPath(dir, m.entry.name);
      const newPath = childPath(dir, value);
      if (m.entry.kind === 0) await rpc('rename_directory', { path: oldPath, new_path: newPath });
      else await rpc('rename_document', { path: oldPath, new_name: value });
      pendingSelect.current = value;
      setRefresh((r) => r + 1);
      if (openPath && isInside(openPath, oldPath)) {
        setModal(null);
        navigate(entriesUrl(dir, newPath + openPath.slice(oldPath.length)), { replace: true });
        return;
      }
    } else if (m.kind === 'describe') {
      await rpc('describe', { path: childPath(dir, m.entry.name), description: value.trim() });
      pendingSelect.current = m.entry.name;
      setRefresh((r) => r + 1);
    } else if (m.kind === 'delete') {
      const path = childPath(dir, m.entry.name);
      await deleteEntry(path, m.entry.kind === 0);
      const index = rows.findIndex((r) => r.entry === m.entry);
      const next = rows[index + 1]?.entry ?? rows[index - 1]?.entry ?? null;
      pendingSelect.current = next ? next.name : null;
      setRefresh((r) => r + 1);
      if (openPath && isInside(openPath, path)) {
        setEditor(null);
        setChat(false);
        setModal(null);
        navigate(entriesUrl(dir, ''), { replace: true });
        return;
      }
    }
    setModal(null);
  }

  function closeModal() {
    setModal(null);
    treePane.current?.focus();
  }

  // ---------------------------------------------------------------- render
  function sortHeader(key, label) {
    const active = sort?.key === key;
    return (
      <button
        type="button"
        className={'colHead col-' + key + (active ? ' sorted' : '')}
        onClick={() =>
          setSort((s) => (s?.key === key ? { key, dir: s.dir === 'asc' ? 'desc' : 'asc' } : { key, dir: 'asc' }))
        }
      >
        {label}
        {active ? (sort.dir === 'asc' ? ' ↑' : ' ↓') : ''}
      </button>
    );
  }

  function renderRow(row, index) {
    const key = row.nav ?? (row.hit ? 'hit:' + index : 'entry:' + row.entry.name);
    const common = {
      'data-row': index,
      role: 'option',
      'aria-selected': index === selected,
      className: 'row' + (index === selected ? ' selected' : '') + (row.nav ? ' navRow' : ''),
      onClick: () => {
        treePane.current?.focus();
        activate(index);
      },
    };
    if (row.nav) {
      return (
        <div key={key} {...common}>
          <span className="glyph">{row.glyph}</span>
          <span className="name">{row.name}</span>
        </div>
      );
    }
    if (row.hit) {
      const score = typeof row.hit.score === 'number' ? row.hit.score.toFixed(4) : '';
      return (
        <div key={key} {...common} className={common.className + ' hitRow'}>
          <span className="glyph">·</span>
          <span className="name">{row.hit.path}</span>
          <span className="score">{score}</span>
        </div>
      );
    }
    const e = row.entry;
    const description = typeof e.description === 'string' ? e.description.trim() : '';
    const path = childPath(dir, e.name);
    return (
      <div key={key} {...common} className={common.className + (e.kind === 0 ? ' dirRow' : ' fileRow') + (path === openPath ? ' open' : '')}>
        <span className="glyph">{e.kind === 0 ? '▸' : '·'}</span>
        <span className="name">
          <span className="entryName">{e.name}</span>
          {description && <span className="description">{description}</span>}
        </span>
        <span className="size">{formatSize(e)}</span>
        <span className="modified">{formatModified(e.modified_at)}</span>
      </div>
    );
  }

  const highlight = useMemo(() => (highlightQuery ? highlightTerms(highlightQuery) : EMPTY), [highlightQuery]);
  const showTree = !narrow || mobilePane === 'tree';
  const showPreview = !narrow || mobilePane === 'preview';

  let paneNote = null;
  if (search?.loading) paneNote = <div className="paneNote">Searching the stacks…</div>;
  else if (search?.error)
    paneNote = (
      <div className="paneError" role="alert">
        {search.error}
      </div>
    );
  else if (!search && listing.loading) paneNote = <div className="paneNote">Loading entries…</div>;
  else if (!search && listing.error)
    paneNote = (
      <div className="paneError" role="alert">
        {listing.error}
      </div>
    );

  return (
    <div className={'entries' + (full ? ' previewFull' : '')}>
      {showTree && !full && (
        <section className="treeSide" aria-label="Entries">
          <form
            className="searchBar"
            onSubmit={(e) => {
              e.preventDefault();
              const q = searchInput.trim();
              if (q === '') return;
              if (search && search.query === q) {
                const row = rows[selected];
                if (row?.hit) activate(selected);
                return;
              }
              runSearch(q);
            }}
          >
            <select aria-label="Search scope" value={scope} onChange={(e) => setScope(e.target.value)}>
              <option value="local">Local</option>
              <option value="global">Global</option>
            </select>
            <input
              type="search"
              placeholder="Query the librarium…"
              aria-label="Search query"
              value={searchInput}
              onChange={(e) => {
                setSearchInput(e.target.value);
                if (e.target.value === '' && search) endSearch(false);
              }}
              onKeyDown={(e) => {
                if (e.key !== 'Escape') return;
                e.preventDefault();
                if (searchInput !== '') {
                  setSearchInput('');
                  if (search) endSearch(false);
                } else if (search) endSearch(false);
              }}
            />
            <button type="submit">Search</button>
          </form>
          <div className="actions" data-print-hide="">
            <button type="button" disabled={!!search} onClick={() => openForm('folder')}>
              New folder
            </button>
            <button type="button" disabled={!!search} onClick={() => openForm('file')}>
              New file
            </button>
            <button type="button" disabled={!selectedEntry} onClick={() => openForm('rename')}>
              Rename
            </button>
            <button type="button" disabled={!selectedEntry} onClick={() => openForm('describe')}>
              Description
            </button>
            <button type="button" disabled={!selectedEntry} onClick={() => openForm('delete')}>
              Delete
            </button>
          </div>
          <div className="treeHead">
            <span className="glyph" />
            {sortHeader('name', 'Name')}
            {sortHeader('size', 'Size')}
            {sortHeader('modified', 'Modified')}
          </div>
          <div className="treePane" ref={treePane} tabIndex={0} role="listbox" aria-label={search ? 'Search hits' : dir}>
            {paneNote}
            {rows.map(renderRow)}
            {!search && !listing.loading && !listing.error && entries.length === 0 && (
              <div className="paneNote">Empty directory — silence in the stacks.</div>
            )}
          </div>
          <div className="treeFoot">{search ? 'Search: ' + search.query : dir}</div>
        </section>
      )}
      {showPreview && (
        <PreviewPane
          ref={previewBody}
          path={openPath}
          doc={doc}
          raw={raw}
          setRaw={setRaw}
          full={full}
          setFull={setFull}
          chat={chat}
          setChat={(c) => {
            if (c && !confirmLeave()) return;
            if (c) setEditor(null);
            setChat(c);
          }}
          editor={editor}
          editLoading={editLoading}
          onEdit={startEdit}
          onEditorChange={(text) => setEditor((e) => (e ? { ...e, text } : e))}
          onSave={save}
          onCancelEdit={() => setEditor(null)}
          highlight={highlight}
          onOpenDocument={openFromLink}
          onBack={narrow ? () => setMobilePane('tree') : null}
        />
      )}
      {modal && <EntryModal form={modal} onCancel={closeModal} onConfirm={confirmForm} />}
    </div>
  );
}

const EMPTY = [];
const FIRST_ENTRY = Symbol('first entry');
