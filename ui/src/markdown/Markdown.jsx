// Markdown as the preview and the chat show it: GitHub tables and task lists, math typeset by
// KaTeX, everything sanitised first (scripts stripped, only the sanitizer's safe elements plus
// math and table markup, links limited to safe schemes).
import { memo, useMemo } from 'react';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import rehypeKatex from 'rehype-katex';
import rehypeSanitize, { defaultSchema } from 'rehype-sanitize';
import { rehypeHighlight } from './highlight.js';
import { isOutsideLink, resolveDocumentLink } from './links.js';

const schema = {
  ...defaultSchema,
  attributes: {
    ...defaultSchema.attributes,
    code: [['className', /^language-./, 'math-inline', 'math-display']],
  },
  protocols: { ...defaultSchema.protocols, href: ['http', 'https', 'irc', 'ircs', 'mailto', 'xmpp'] },
};

const remarkPlugins = [remarkGfm, remarkMath];

function MarkdownView({ text, highlight = [], baseDir = '/', onOpenDocument }) {
  const rehypePlugins = useMemo(
    () => [[rehypeSanitize, schema], [rehypeHighlight, { terms: highlight }], rehypeKatex],
    [highlight],
  );
  const components = useMemo(
    () => ({
      a({ node: _node, href, children, ...rest }) {
        if (isOutsideLink(href) || !onOpenDocument) {
          return (
            <a href={href} {...rest}>
              {children}
            </a>
          );
        }
        const { path, hash } = resolveDocumentLink(baseDir, href);
        return (
          <a
            href={href}
            {...rest}
            onClick={(event) => {
              if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
              event.preventDefault();
              onOpenDocument(path, hash);
            }}
          >
            {children}
          </a>
        );
      },
    }),
    [baseDir, onOpenDocument],
  );
  return (
    <div className="markdown">
      <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}

export const Markdown = memo(MarkdownView);
