// Marks the words of a search query in rendered Markdown: a rehype plug-in that wraps every
// match in <mark class="previewHighlight">, leaving code, preformatted text and existing marks
// alone.

// The whole trimmed query and each of its words of two characters or more, each once
// whatever its case, longest first.
export function highlightTerms(query) {
  const whole = String(query ?? '').trim();
  if (whole === '') return [];
  const seen = new Set();
  const terms = [];
  for (const term of [whole, ...whole.split(/\s+/).filter((w) => w.length >= 2)]) {
    const key = term.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    terms.push(term);
  }
  return terms.sort((a, b) => b.length - a.length);
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Splits a text into plain and marked pieces. At every point the earliest match wins, and of
// matches starting together the longest (the alternatives are ordered longest first).
export function splitMatches(text, terms) {
  if (terms.length === 0 || text === '') return [{ text, mark: false }];
  const pattern = new RegExp(terms.map(escapeRegExp).join('|'), 'giu');
  const pieces = [];
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    if (match[0] === '') continue;
    if (match.index > last) pieces.push({ text: text.slice(last, match.index), mark: false });
    pieces.push({ text: match[0], mark: true });
    last = match.index + match[0].length;
  }
  if (last < text.length) pieces.push({ text: text.slice(last), mark: false });
  return pieces;
}

const SKIPPED = new Set(['code', 'pre', 'mark', 'script', 'style']);

function classes(node) {
  const c = node.properties?.className;
  return Array.isArray(c) ? c : typeof c === 'string' ? c.split(/\s+/) : [];
}

export function rehypeHighlight(options) {
  const terms = options?.terms ?? [];
  return (tree) => {
    if (terms.length === 0) return;
    const walk = (node) => {
      if (!node.children) return;
      const next = [];
      for (const child of node.children) {
        if (child.type === 'text') {
          for (const piece of splitMatches(child.value, terms)) {
            if (!piece.mark) next.push({ type: 'text', value: piece.text });
            else
              next.push({
                type: 'element',
                tagName: 'mark',
                properties: { className: ['previewHighlight'] },
                children: [{ type: 'text', value: piece.text }],
              });
          }
          continue;
        }
        if (child.type === 'element') {
          const cls = classes(child);
          if (!SKIPPED.has(child.tagName) && !cls.includes('katex') && !cls.includes('language-math')) walk(child);
        }
        next.push(child);
      }
      node.children = next;
    };
    walk(tree);
  };
}
