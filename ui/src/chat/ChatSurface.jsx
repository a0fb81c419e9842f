// The chat mode of the preview: follows one document over the WebSocket document channel and
// appends chat blocks to it with "say". Nothing of a sent message shows until the server's
// change frame brings it back.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Markdown } from '../markdown/Markdown.jsx';
import { getNickname, setNickname } from '../storage.js';
import { parseNickCommand, webSocketUrl } from './commands.js';

function NicknameForm({ onSet }) {
  const [nick, setNick] = useState('');
  return (
    <form
      className="chatNick"
      onSubmit={(e) => {
        e.preventDefault();
        if (nick.trim() !== '') onSet(nick.trim());
      }}
    >
      <h3>Enter your nickname</h3>
      <input aria-label="Chat nickname" value={nick} onChange={(e) => setNick(e.target.value)} autoFocus />
      <button type="submit" disabled={nick.trim() === ''}>
        Start
      </button>
    </form>
  );
}

export function ChatSurface({ path, baseDir, onOpenDocument }) {
  const [nick, setNick] = useState(() => getNickname());
  const [transcript, setTranscript] = useState('');
  const [status, setStatus] = useState('connecting'); // connecting | open | closed
  const [error, setError] = useState('');
  const [message, setMessage] = useState('');
  const [attempt, setAttempt] = useState(0);
  const socket = useRef(null);
  const end = useRef(null);

  useEffect(() => {
    if (!nick) return undefined;
    setTranscript('');
    setError('');
    setStatus('connecting');
    const ws = new WebSocket(webSocketUrl(window.location));
    socket.current = ws;
    let live = true;
    ws.onopen = () => {
      if (!live) return;
      setStatus('open');
      ws.send(JSON.stringify({ op: 'subscribe', path, lines: '+1' }));
    };
    ws.onmessage = (event) => {
      if (!live) return;
      let frame;
      try {
        frame = JSON.parse(event.data);
      } catch {
        setError('invalid server message');
        return;
      }
      if (frame?.op === 'reset') setTranscript(String(frame.data ?? ''));
      else if (frame?.op === 'append') setTranscript((t) => t + String(frame.data ?? ''));
      else if (frame?.op === 'error') setError(frame.message ? String(frame.message) : 'websocket error');
    };
    ws.onerror = () => {
      if (live) setError('connection failed');
    };
    ws.onclose = () => {
      if (live) setStatus('closed');
    };
    return () => {
      live = false;
      socket.current = null;
      ws.close();
    };
  }, [path, nick, attempt]);

  useLayoutEffect(() => {
    end.current?.scrollIntoView({ block: 'end' });
  }, [transcript]);

  const chooseNick = useCallback((value) => {
    setNickname(value);
    setNick(value.trim());
  }, []);

  const canSend = nick.trim() !== '' && message.trim() !== '' && status === 'open';

  function send() {
    if (!canSend) return;
    const command = parseNickCommand(message);
    if (command) {
      if (command.nick !== '') {
        setNickname(command.nick);
        setNick(command.nick);
        setMessage('');
      }
      return;
    }
    socket.current?.send(JSON.stringify({ op: 'say', path, from_id: nick, data: message.trim() }));
    setMessage('');
  }

  if (!nick) return <NicknameForm onSet={chooseNick} />;

  return (
    <div className="chat">
      {(error || status === 'closed') && (
        <div className="chatBanner" role="alert">
          <span>{error || 'Disconnected.'}</span>
          <button type="button" onClick={() => setAttempt((n) => n + 1)}>
            Retry
          </button>
        </div>
      )}
      {status === 'connecting' && <div className="chatStatus">Connecting…</div>}
      {status === 'closed' && error && <div className="chatStatus">Disconnected.</div>}
      <div className="chatTranscript">
        <Markdown text={transcript} baseDir={baseDir} onOpenDocument={onOpenDocument} />
        <div ref={end} />
      </div>
      <form
        className="chatComposer"
        onSubmit={(e) => {
          e.preventDefault();
          send();
        }}
      >
        <textarea
          rows={4}
          aria-label="Chat message"
          value={message}
          onChange={(e) => setMessage(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              send();
            }
          }}
        />
        <button type="submit" disabled={!canSend}>
          Send
        </button>
      </form>
      <div className="chatWho">as {nick}</div>
    </div>
  );
}
