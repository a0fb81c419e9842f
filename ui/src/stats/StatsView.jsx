// The statistics view: the caller's ACL and, for an administrator, totals and a pie chart of
// where the documents are.
import { Suspense, lazy, useEffect, useRef, useState } from 'react';
import { rpc } from '../api.js';
import { useAppShell } from '../Shell.jsx';
import { formatMegabytes, pathList, scanTree } from './stats.js';
import './StatsView.css';

const StatsChart = lazy(() => import('./StatsChart.jsx'));

function PathList({ title, paths }) {
  const list = pathList(paths);
  return (
    <div className="aclList">
      <h4>{title}</h4>
      {list.length === 0 ? (
        <div className="aclEmpty">—</div>
      ) : (
        <ul>
          {list.map((p, i) => (
            <li key={i}>{p}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

function AclPanel({ who }) {
  const admin = who?.admin === true;
  const perms = who?.permissions ?? {};
  return (
    <section className="aclPanel">
      <div className="kicker">Lexicanum seal</div>
      <div className="aclName">{typeof who?.acl === 'string' && who.acl !== '' ? who.acl : '—'}</div>
      <span className={'badge' + (admin ? ' admin' : '')}>{admin ? 'Administrator' : 'Scoped operator'}</span>
      {admin ? (
        <p className="aclWaived">Writ across the whole librarium — deny/allow lists waived by the Golden Throne.</p>
      ) : (
        <div className="aclLists">
          <PathList title="Allow · read" paths={perms.allow?.read} />
          <PathList title="Allow · write" paths={perms.allow?.write} />
          <PathList title="Deny · read" paths={perms.deny?.read} />
          <PathList title="Deny · write" paths={perms.deny?.write} />
        </div>
      )}
    </section>
  );
}

export default function StatsView() {
  const { setAppReady } = useAppShell();
  const [state, setState] = useState({ phase: 'loading', who: null, error: '', scan: null });
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    (async () => {
      let who;
      try {
        who = await rpc('whoami', {});
      } catch (e) {
        setState({ phase: 'error', who: null, error: e.message, scan: null });
        return;
      }
      if (who?.admin !== true) {
        setState({ phase: 'done', who, error: '', scan: null });
        return;
      }
      setState({ phase: 'scanning', who, error: '', scan: null });
      try {
        const scan = await scanTree();
        setState({ phase: 'done', who, error: '', scan });
      } catch (e) {
        setState({ phase: 'error', who, error: e.message, scan: null });
      }
    })().finally(() => setAppReady());
  }, [setAppReady]);

  const { phase, who, error, scan } = state;
  return (
    <div className="stats">
      {phase === 'loading' && <div className="loading">Loading stats…</div>}
      {who && <AclPanel who={who} />}
      {who && who.admin !== true && (
        <p className="statsHidden">Aggregate totals and charts are hidden for non-administrators.</p>
      )}
      {phase === 'scanning' && <div className="loading">Scanning the librarium…</div>}
      {error && (
        <div className="paneError" role="alert">
          {error}
        </div>
      )}
      {scan && (
        <>
          <div className="cards">
            <div className="card">
              <div className="cardLabel">Files</div>
              <div className="cardValue">{scan.totals.files.toLocaleString()}</div>
            </div>
            <div className="card">
              <div className="cardLabel">Directories</div>
              <div className="cardValue">{scan.totals.directories.toLocaleString()}</div>
            </div>
            <div className="card">
              <div className="cardLabel">Total size</div>
              <div className="cardValue">{formatMegabytes(scan.totals.bytes)}</div>
            </div>
          </div>
          <section className="chartBox">
            {scan.slices.length === 0 ? (
              <div className="loading">No files to chart yet.</div>
            ) : (
              <Suspense fallback={<div className="loading">Loading chart…</div>}>
                <StatsChart slices={scan.slices} />
              </Suspense>
            )}
          </section>
        </>
      )}
    </div>
  );
}
