// The page shell: the top bar and the routed view below it. Views report their first finished
// load through setAppReady, which flips the body's data-quillstone-ready to "true".
import { createContext, useCallback, useContext, useEffect, useMemo } from 'react';
import { NavLink, Outlet } from 'react-router';
import { useAuth } from './AuthGate.jsx';

export const AppShellContext = createContext(null);

export function useAppShell() {
  const value = useContext(AppShellContext);
  if (!value) throw new Error('useAppShell outside AppShellContext');
  return value;
}

export function Shell() {
  const { authenticateApi, oidcAssertionAuth, logoutPskSession } = useAuth();

  useEffect(() => {
    if (document.body.dataset.quillstoneReady !== 'true') document.body.dataset.quillstoneReady = 'false';
  }, []);

  const setAppReady = useCallback(() => {
    document.body.dataset.quillstoneReady = 'true';
  }, []);
  const shell = useMemo(() => ({ setAppReady }), [setAppReady]);

  return (
    <AppShellContext.Provider value={shell}>
      <div className="app">
        <header className="topBar" data-print-hide="">
          <img className="topLogo" src="/qs.png" alt="" width="20" height="20" />
          <span className="brand">Quillstone</span>
          <nav className="topNav">
            <NavLink to="/entries" className={({ isActive }) => (isActive ? 'active' : undefined)}>
              Entries
            </NavLink>
            <NavLink to="/stats" className={({ isActive }) => (isActive ? 'active' : undefined)}>
              Stats
            </NavLink>
          </nav>
          <span className="topSpacer" />
          {authenticateApi && !oidcAssertionAuth && (
            <button type="button" className="logout" onClick={logoutPskSession}>
              Logout
            </button>
          )}
        </header>
        <main className="view">
          <Outlet />
        </main>
      </div>
    </AppShellContext.Provider>
  );
}
