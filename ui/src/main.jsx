import { StrictMode, Suspense, lazy } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter, Navigate, Route, Routes } from 'react-router';
import 'katex/dist/katex.min.css';
import './styles.css';
import { AuthGate } from './AuthGate.jsx';
import { Shell } from './Shell.jsx';
import { EntriesView } from './entries/EntriesView.jsx';

const StatsView = lazy(() => import('./stats/StatsView.jsx'));

function App() {
  return (
    <BrowserRouter>
      <AuthGate>
        <Routes>
          <Route element={<Shell />}>
            <Route index element={<Navigate to="/entries" replace />} />
            <Route path="entries/*" element={<EntriesView />} />
            <Route
              path="stats"
              element={
                <Suspense fallback={<div className="loading">Loading stats…</div>}>
                  <StatsView />
                </Suspense>
              }
            />
            <Route path="*" element={<Navigate to="/entries" replace />} />
          </Route>
        </Routes>
      </AuthGate>
    </BrowserRouter>
  );
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
