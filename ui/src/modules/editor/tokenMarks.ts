/**
 * Turns a highlighter's nested token output into flat, non-overlapping token ranges.
 *
 * Input is a token tree: a node has an optional `scope` and `children`, each a text leaf or a
 * node. A scope is a token kind ("keyword"), a dotted kind ("title.function", where the first
 * segment is the kind the colour table knows) or a sub-language wrapper ("language:css", which
 * names no kind). Output ranges count UTF-16 code units of the concatenated leaves, are sorted,
 * never empty, never overlapping, and adjacent ranges of the same kind are merged.
 */

export interface TokenNode {
  scope?: string;
  children: (string | TokenNode)[];
}

/** A token kind over `[from, to)` of the tokenized text. */
export interface FlatToken {
  from: number;
  to: number;
  kind: string;
}

export const HLJS_CLASS_PREFIX = 'cm-hljs-';

/** The class name a mark of this token kind carries. */
export const tokenClassName = (kind: string): string => HLJS_CLASS_PREFIX + kind;

const SUBLANGUAGE_PREFIX = 'language:';

/** The kind a scope contributes, or null for wrappers and empty scopes. */
export function scopeKind(scope: string | undefined): string | null {
  if (!scope || scope.startsWith(SUBLANGUAGE_PREFIX)) return null;
  const kind = scope.split('.', 1)[0]!.trim();
  return kind.length > 0 ? kind : null;
}

export function flattenTokenTree(root: TokenNode): FlatToken[] {
  const out: FlatToken[] = [];
  let pos = 0;
  const push = (length: number, kind: string | null) => {
    if (length === 0) return;
    const from = pos;
    pos += length;
    if (kind === null) return;
    const last = out[out.length - 1];
    if (last?.to === from && last.kind === kind) last.to = pos;
    else out.push({ from, to: pos, kind });
  };
  // Explicit stack: deeply nested grammars (markdown lists, JSON) must not overflow the call stack.
  const stack: { node: TokenNode; index: number; kind: string | null }[] = [{ node: root, index: 0, kind: null }];
  while (stack.length > 0) {
    const frame = stack[stack.length - 1]!;
    if (frame.index >= frame.node.children.length) {
      stack.pop();
      continue;
    }
    const child = frame.node.children[frame.index++]!;
    if (typeof child === 'string') push(child.length, frame.kind);
    else stack.push({ node: child, index: 0, kind: scopeKind(child.scope) ?? frame.kind });
  }
  return out;
}

/** Whether `value` has the shape of a token tree all the way down. */
export function isTokenTree(value: unknown): value is TokenNode {
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const node = stack.pop();
    if (typeof node === 'string') continue;
    if (typeof node !== 'object' || node === null) return false;
    const { scope, children } = node as { scope?: unknown; children?: unknown };
    if (scope !== undefined && typeof scope !== 'string') return false;
    if (!Array.isArray(children)) return false;
    for (const child of children) stack.push(child);
  }
  return true;
}

const ENTITIES: Record<string, string> = {
  '&amp;': '&',
  '&lt;': '<',
  '&gt;': '>',
  '&quot;': '"',
  '&#x27;': "'",
  '&#39;': "'",
};

/** Class names the highlighter writes for a scope, back to the scope they came from. */
function scopeFromClassAttribute(classes: string): string | undefined {
  const first = classes.trim().split(/\s+/, 1)[0] ?? '';
  if (first.startsWith('hljs-')) return first.slice('hljs-'.length);
  if (first.startsWith('language-')) return SUBLANGUAGE_PREFIX + first.slice('language-'.length);
  return undefined;
}

/**
 * Reads the highlighter's HTML rendering (only `<span class="...">`, `</span>` and escaped text)
 * back into a token tree. Returns null for anything else, so a format change is noticed rather
 * than producing shifted offsets.
 */
export function parseHighlightHtml(html: string): TokenNode | null {
  const root: TokenNode = { children: [] };
  const stack: TokenNode[] = [root];
  const pattern = /<span class="([^"]*)">|<\/span>|(&[#a-z0-9]+;)|([^<&]+)/giy;
  let match: RegExpExecArray | null;
  let consumed = 0;
  while ((match = pattern.exec(html)) !== null) {
    consumed = pattern.lastIndex;
    const top = stack[stack.length - 1]!;
    const [token, classes, entity, text] = match;
    if (classes !== undefined) {
      const node: TokenNode = { children: [] };
      const scope = scopeFromClassAttribute(classes);
      if (scope !== undefined) node.scope = scope;
      top.children.push(node);
      stack.push(node);
    } else if (entity !== undefined) {
      const decoded = ENTITIES[entity.toLowerCase()];
      if (decoded === undefined) return null;
      top.children.push(decoded);
    } else if (text !== undefined) {
      top.children.push(text);
    } else if (token === '</span>') {
      if (stack.length === 1) return null;
      stack.pop();
    }
  }
  return consumed === html.length && stack.length === 1 ? root : null;
}
