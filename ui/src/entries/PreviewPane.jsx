// The preview pane: the open document as rendered Markdown or raw text, its editor, and the
// chat mode.
import { forwardRef, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ChatSurface } from '../chat/ChatSurface.jsx';
import { Markdown } from '../markdown/Markdown.jsx';
import { parentPath } from '../api.js';

async function copyText(text) {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // fall back below
    }
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  try {
    document.execCommand('copy');
  } finally {
    area.remove();
  }
}

export const PreviewPane = forwardRef(function PreviewPane(props, ref) {
  const {
    path,
    doc, // { loading, error, text }
    raw,
    setRaw,
    full,
    setFull,
    chat,
    setChat,
    editor, // null or { text, loaded, saving, error }
    onEdit,
    onEditorChange,
    onSave,
    onCancelEdit,
    editLoading,
    highlight,
    onOpenDocument,
    onBack,
  } = props;
  const [copied, setCopied] = useState(false);
  const textArea = useRef(null);
  const body = useRef(null);

  useEffect(() => {
    if (!copied) return undefined;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);

  const editing = editor != null;
  useLayoutEffect(() => {
    if (!editing || !textArea.current) return;
    const el = textArea.current;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [editing]);

  // Bring the first search mark into view once the document is shown.
  useLayoutEffect(() => {
    if (editing || chat || raw || !body.current) return;
    const first = body.current.querySelector('mark.previewHighlight');
    first?.scrollIntoView({ block: 'center' });
  }, [doc.text, highlight, editing, chat, raw]);

  const baseDir = path ? parentPath(path) : '/';

  let content;
  if (!path) {
    content = <div className="placeholder">Select a file — the Emperor watches.</div>;
  } else if (chat) {
    content = <ChatSurface key={path} path={path} baseDir={baseDir} onOpenDocument={onOpenDocument} />;
  } else if (editing) {
    content = (
      <div className="editor">
        {editor.error && (
          <div className="paneError" role="alert">
            {editor.error}
          </div>
        )}
        <textarea
          ref={textArea}
          aria-label="Document text"
          value={editor.text}
          disabled={editor.saving}
          onChange={(e) => onEditorChange(e.target.value)}
        />
      </div>
    );
  } else if (doc.loading) {
    content = <div className="placeholder">Loading…</div>;
  } else if (doc.error) {
    content = (
      <div className="paneError" role="alert">
        {doc.error}
      </div>
    );
  } else if (raw) {
    content = <pre className="rawText">{doc.text}</pre>;
  } else {
    content = <Markdown text={doc.text} highlight={highlight} baseDir={baseDir} onOpenDocument={onOpenDocument} />;
  }

  return (
    <section className={'previewPane' + (full ? ' full' : '')} aria-label="Preview">
      <div className="previewHeader" data-print-hide="">
        {onBack && (
          <button type="button" className="backButton" onClick={onBack} aria-label="Back to entries">
            ←
          </button>
        )}
        <span className="previewPath" title={path || undefined}>
          {path || 'Preview'}
        </span>
        {path && (
          <button
            type="button"
            className="copyButton"
            title="Copy path"
            aria-label="Copy path"
            onClick={async () => {
              await copyText(path);
              setCopied(true);
            }}
          >
            {copied ? '✓' : '⎘'}
          </button>
        )}
        <span className="previewButtons">
          <button type="button" onClick={() => setFull(!full)}>
            {full ? 'Dock' : 'Full'}
          </button>
          {path && !editing && !chat && (
            <button type="button" onClick={() => setRaw(!raw)}>
              {raw ? 'MD' : 'RAW'}
            </button>
          )}
          {path && !editing && (
            <button type="button" onClick={() => setChat(!chat)}>
              {chat ? 'Preview' : 'Chat'}
            </button>
          )}
          {path && !editing && !chat && (
            <button type="button" onClick={onEdit} disabled={editLoading}>
              {editLoading ? 'Loading…' : 'Edit'}
            </button>
          )}
          {editing && (
            <>
              <button type="button" onClick={onSave} disabled={editor.saving}>
                {editor.saving ? 'Saving…' : 'Save'}
              </button>
              <button type="button" onClick={onCancelEdit} disabled={editor.saving}>
                Cancel
              </button>
            </>
          )}
        </span>
      </div>
      <div className="previewBody" ref={ref} tabIndex={0}>
        <div ref={body}>{content}</div>
      </div>
    </section>
  );
});
