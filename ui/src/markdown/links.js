// Links inside a document: outside links behave as links; anything else names another
// document, resolved against the open document's directory.

export function isOutsideLink(href) {
  if (href == null || href === '') return true;
  if (href.startsWith('#')) return true;
  return /^(http:\/\/|https:\/\/|mailto:|tel:)/i.test(href);
}

function decodeName(name) {
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

// { path, hash } of a link relative to `baseDir`; "." names are dropped and ".." removes one
// name, never climbing above the root.
export function resolveDocumentLink(baseDir, href) {
  const hashAt = href.indexOf('#');
  const hash = hashAt >= 0 ? href.slice(hashAt) : '';
  let target = hashAt >= 0 ? href.slice(0, hashAt) : href;
  const queryAt = target.indexOf('?');
  if (queryAt >= 0) target = target.slice(0, queryAt);
  const names = target.startsWith('/') ? [] : String(baseDir ?? '/').split('/').filter((n) => n !== '');
  for (const raw of target.split('/')) {
    if (raw === '' || raw === '.') continue;
    if (raw === '..') {
      names.pop();
      continue;
    }
    names.push(decodeName(raw));
  }
  return { path: '/' + names.join('/'), hash };
}
