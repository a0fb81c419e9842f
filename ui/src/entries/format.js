// Display helpers for listing rows.

export function formatSize(row) {
  if (row.kind === 0) return `${Number(row.recursive_file_count ?? 0).toLocaleString()} files`;
  return `${Number(row.size_bytes ?? 0).toLocaleString()} B`;
}

// Modified times arrive in nanoseconds; a value up to 10^15 is taken as milliseconds.
export function timestampMillis(value) {
  const n = Number(value ?? 0);
  if (!Number.isFinite(n) || n === 0) return 0;
  return n > 1e15 ? n / 1e6 : n;
}

export function formatModified(value) {
  const ms = timestampMillis(value);
  if (ms === 0) return '';
  return new Date(ms).toLocaleString(undefined, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

function sizeKey(row) {
  if (row.kind === 0) return Number(row.recursive_file_count ?? -1);
  return row.size_bytes == null ? -1 : Number(row.size_bytes);
}

// Default: directories first, each group by name. A column sort orders by that column only;
// ties keep the listing order.
export function sortRows(rows, sort) {
  const list = [...rows];
  if (!sort) {
    return list.sort((a, b) => (a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === 0 ? -1 : 1));
  }
  const sign = sort.dir === 'desc' ? -1 : 1;
  const compare = {
    name: (a, b) => a.name.localeCompare(b.name),
    size: (a, b) => sizeKey(a) - sizeKey(b),
    modified: (a, b) => Number(a.modified_at ?? 0) - Number(b.modified_at ?? 0),
  }[sort.key];
  return list.sort((a, b) => sign * compare(a, b));
}

// Entry names as the forms accept them; null when valid.
export function nameProblem(name) {
  const n = name.trim();
  if (n === '') return 'Name is required.';
  if (n === '.' || n === '..') return 'Name cannot be . or ..';
  if (n.includes('/') || n.includes('\\')) return 'Name cannot contain path separators.';
  return null;
}

export function decodeName(name) {
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

// The directory named by the rest of an entries path: one URI-encoded segment per name, an
// undecodable one taken as it is.
export function directoryFromSplat(splat) {
  const names = String(splat ?? '')
    .split('/')
    .filter((n) => n !== '')
    .map(decodeName);
  return '/' + names.join('/');
}
