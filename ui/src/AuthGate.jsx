// The key gate: decides once at start whether the server wants a pre-shared key, checks a
// stored one, and otherwise asks for it before anything else renders.
import { createContext, useCallback, useContext, useEffect, useRef, useState } from 'react';
import { probeServer, setExtraHeaders, whoamiWith } from './api.js';
import {
  clearTrustedKey,
  getSessionKey,
  getTrustedKey,
  removeSessionKey,
  setSessionKey,
  setTrustedKey,
} from './storage.js';

const AuthContext = createContext({ authenticateApi: false, oidcAssertionAuth: false, logoutPskSession: () => {} });

export function useAuth() {
  return useContext(AuthContext);
}

// Resolves to { ok: true } or { ok: false, message }.
export async function verifyKey(raw) {
  const key = String(raw ?? '').trim();
  if (key === '') return { ok: false, message: 'Enter a pre-shared key.' };
  let res;
  try {
    res = await whoamiWith({ 'X-Auth-Key': key });
  } catch {
    return { ok: false, message: 'Could not reach the server.', network: true };
  }
  if (res.ok) return { ok: true, key };
  if (res.status === 401) return { ok: false, message: 'Incorrect or unknown pre-shared key.' };
  return { ok: false, message: 'The forge refused this key (' + res.status + ').' };
}

function forgetStoredKey() {
  removeSessionKey();
  clearTrustedKey();
}

function KeyForm({ onAccepted }) {
  const [key, setKey] = useState('');
  const [trust, setTrust] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const input = useRef(null);

  useEffect(() => {
    if (!busy) input.current?.focus();
  }, [busy]);

  async function submit(event) {
    event.preventDefault();
    if (busy || key.trim() === '') return;
    setBusy(true);
    setError('');
    const result = await verifyKey(key);
    setBusy(false);
    if (!result.ok) {
      setError(result.message);
      setKey('');
      return;
    }
    setSessionKey(result.key);
    if (trust) setTrustedKey(result.key);
    else clearTrustedKey();
    onAccepted(result.key);
  }

  return (
    <div className="gate">
      <form className="gateCard" onSubmit={submit}>
        <img src="/qs.png" alt="" width="64" height="64" />
        <h1>Quillstone</h1>
        <label htmlFor="quillstone-psk">PSK</label>
        <input
          id="quillstone-psk"
          ref={input}
          type="password"
          autoComplete="current-password"
          value={key}
          disabled={busy}
          onChange={(e) => setKey(e.target.value)}
        />
        {error && (
          <div role="alert" className="gateError">
            {error}
          </div>
        )}
        <label className="gateTrust">
          <input type="checkbox" checked={trust} disabled={busy} onChange={(e) => setTrust(e.target.checked)} />
          Trust this computer
        </label>
        <button type="submit" disabled={busy}>
          {busy ? '…' : 'Enter'}
        </button>
      </form>
    </div>
  );
}

export function AuthGate({ children }) {
  // 'busy' until the start-up checks settle, then 'form' or 'open'.
  const [phase, setPhase] = useState('busy');
  const [flags, setFlags] = useState({ authenticateApi: false, oidcAssertionAuth: false });
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    (async () => {
      try {
        const info = await probeServer();
        if (!info || info.authenticate_api !== true) {
          setExtraHeaders(null);
          setFlags({ authenticateApi: false, oidcAssertionAuth: false });
          setPhase('open');
          return;
        }
        setFlags({ authenticateApi: true, oidcAssertionAuth: false });
        if (info.oidc_enabled === true) {
          const res = await whoamiWith({});
          if (res.status === 200) {
            // A proxy in front of the server adds the assertion: no key needed here.
            forgetStoredKey();
            setExtraHeaders(null);
            setFlags({ authenticateApi: true, oidcAssertionAuth: true });
            setPhase('open');
            return;
          }
        }
        const sessionKey = getSessionKey();
        if (sessionKey.trim() !== '') {
          const result = await verifyKey(sessionKey);
          if (result.ok) {
            setExtraHeaders({ 'X-Auth-Key': result.key });
            setPhase('open');
            return;
          }
          if (result.network) throw new Error(result.message);
          removeSessionKey();
          setPhase('form');
          return;
        }
        const trusted = getTrustedKey();
        if (trusted.trim() !== '') {
          const result = await verifyKey(trusted);
          if (result.ok) {
            setSessionKey(result.key);
            setExtraHeaders({ 'X-Auth-Key': result.key });
            setPhase('open');
            return;
          }
          if (result.network) throw new Error(result.message);
          clearTrustedKey();
          setPhase('form');
          return;
        }
        setPhase('form');
      } catch {
        setPhase('form');
      }
    })();
  }, []);

  const logoutPskSession = useCallback(() => {
    forgetStoredKey();
    setExtraHeaders(null);
    setPhase('form');
  }, []);

  const accept = useCallback((key) => {
    setExtraHeaders({ 'X-Auth-Key': key });
    setFlags((f) => ({ ...f, authenticateApi: true }));
    setPhase('open');
  }, []);

  if (phase === 'busy') return <div className="gateBusy" aria-busy="true" />;
  if (phase === 'form') return <KeyForm onAccepted={accept} />;
  return (
    <AuthContext.Provider value={{ ...flags, logoutPskSession }}>{children}</AuthContext.Provider>
  );
}
