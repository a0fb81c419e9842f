// Totals and chart slices of the store, gathered by walking the tree with listing calls.
import { childPath, listDirectory } from '../api.js';

export const SLICE_COLOURS = ['#c9a227', '#4a6fa5', '#6b8f71', '#8b5a6b', '#5a8f8f', '#a67c52', '#6b6b8f', '#8ec8e8'];
export const SLICE_BORDER = '#1a1f26';

// Depth first from "/": documents, directories and bytes in all; slices are "(root)" with the
// documents directly in the root (when there are any) and each top-level directory, in name
// order, with the documents anywhere below it.
export async function scanTree(list = listDirectory) {
  const totals = { files: 0, directories: 0, bytes: 0 };
  async function walk(path) {
    const rows = await list(path);
    let files = 0;
    for (const row of rows) {
      if (row.kind === 0) {
        totals.directories += 1;
        files += await walk(childPath(path, row.name));
      } else {
        totals.files += 1;
        files += 1;
        totals.bytes += Number(row.size_bytes ?? 0);
      }
    }
    return files;
  }
  const rootRows = await list('/');
  const slices = [];
  let rootFiles = 0;
  const dirs = [];
  for (const row of rootRows) {
    if (row.kind === 0) dirs.push(row);
    else {
      rootFiles += 1;
      totals.files += 1;
      totals.bytes += Number(row.size_bytes ?? 0);
    }
  }
  if (rootFiles > 0) slices.push({ label: '(root)', count: rootFiles });
  dirs.sort((a, b) => a.name.localeCompare(b.name));
  for (const row of dirs) {
    totals.directories += 1;
    slices.push({ label: row.name, count: await walk('/' + row.name) });
  }
  return { totals, slices };
}

export function formatMegabytes(bytes) {
  const mb = Number(bytes) / (1024 * 1024);
  if (!(mb > 0)) return (0).toFixed(2) + ' MB';
  if (mb < 0.01) return '<0.01 MB';
  if (mb < 10) return mb.toFixed(2) + ' MB';
  return mb.toFixed(1) + ' MB';
}

// The path lists of an ACL, without non-text or blank entries.
export function pathList(value) {
  if (!Array.isArray(value)) return [];
  return value.filter((p) => typeof p === 'string' && p.trim() !== '');
}
