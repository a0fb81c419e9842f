// The modal forms of the actions bar: create folder, create file, rename, description and
// delete. Each runs one request on "Confirm" and shows its failure inside the form.
import { useEffect, useRef, useState } from 'react';
import { nameProblem } from './format.js';

export function EntryModal({ form, onCancel, onConfirm }) {
  const [value, setValue] = useState(form.initial ?? '');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const field = useRef(null);

  useEffect(() => {
    field.current?.focus();
    field.current?.select?.();
  }, []);

  const problem = form.field === 'name' ? nameProblem(value) : null;
  const disabled = working || problem != null;

  async function confirm(event) {
    event?.preventDefault();
    if (disabled) return;
    setWorking(true);
    setError('');
    try {
      await onConfirm(form.field === 'name' ? value.trim() : value);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      setWorking(false);
    }
  }

  return (
    <div
      className="modalBackdrop"
      onKeyDown={(e) => {
        if (e.key === 'Escape' && !working) {
          e.stopPropagation();
          onCancel();
        }
      }}
    >
      <form className="modal" role="dialog" aria-modal="true" aria-label={form.title} onSubmit={confirm}>
        <h2>{form.title}</h2>
        {form.field === 'name' && (
          <label className="modalField">
            Name
            <input ref={field} value={value} disabled={working} onChange={(e) => setValue(e.target.value)} />
          </label>
        )}
        {form.field === 'description' && (
          <label className="modalField">
            Description
            <textarea ref={field} rows={4} value={value} disabled={working} onChange={(e) => setValue(e.target.value)} />
          </label>
        )}
        {form.text && <p className="modalText">{form.text}</p>}
        {form.field === 'name' && problem && value !== '' && <div className="modalHint">{problem}</div>}
        {error && (
          <div className="modalError" role="alert">
            {error}
          </div>
        )}
        <div className="modalButtons">
          <button type="submit" disabled={disabled} ref={form.field ? undefined : field}>
            {working ? 'Working…' : 'Confirm'}
          </button>
          <button type="button" disabled={working} onClick={onCancel}>
            Cancel
          </button>
        </div>
      </form>
    </div>
  );
}
