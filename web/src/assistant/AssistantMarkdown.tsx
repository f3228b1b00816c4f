/**
 * The assistant's answers, drawn from the small markdown subset the model is
 * asked to write: headings, bullet and numbered lists, paragraphs, and
 * inline bold, italics, code and money amounts. Everything becomes React
 * elements; the model's text is never handed to the page as HTML.
 */
import type { ReactNode } from 'react';

/**
 * Items the model ran together on one line are put on lines of their own: a
 * space before "N. ", "- " or "• " that is followed by bold text or a
 * capital letter, and that does not start its line, becomes a line break.
 */
export function splitInlineLists(text: string): string {
  return text
    .replace(/\r\n/g, '\n')
    .replace(/([^\n]) (\d+\. )(?=\*\*|[A-Z])/g, '$1\n$2')
    .replace(/([^\n]) ([-•] )(?=\*\*|[A-Z])/g, '$1\n$2');
}

const escapeForPattern = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** A money amount: the symbol and a number (either order), or a number with "," thousands groups. */
export function moneyPattern(symbol: string): string {
  const num = String.raw`\d[\d,]*(?:\.\d+)?`;
  const grouped = String.raw`\d{1,3}(?:,\d{3})+(?:\.\d+)?`;
  const s = escapeForPattern(symbol.trim());
  return s ? `${s}\\s*${num}|${num}\\s*${s}|${grouped}` : grouped;
}

export function renderInline(text: string, symbol: string, key = 'i'): ReactNode[] {
  const pattern = new RegExp(String.raw`\*\*(.+?)\*\*|\*(.+?)\*|` + '`([^`]+)`' + `|(${moneyPattern(symbol)})`, 'g');
  const out: ReactNode[] = [];
  let last = 0;
  let n = 0;
  for (const m of text.matchAll(pattern)) {
    const at = m.index;
    if (at > last) out.push(text.slice(last, at));
    const k = `${key}.${n++}`;
    const [, bold, italic, code, money] = m;
    if (bold !== undefined) out.push(<strong key={k}>{renderInline(bold, symbol, k)}</strong>);
    else if (italic !== undefined) out.push(<em key={k}>{renderInline(italic, symbol, k)}</em>);
    else if (code !== undefined)
      out.push(
        <code key={k} className="rounded bg-black/5 px-1 font-mono text-[0.9em]">
          {code}
        </code>,
      );
    else if (money !== undefined)
      out.push(
        <span key={k} className="font-mono underline underline-offset-2" data-amount>
          {money}
        </span>,
      );
    last = at + m[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

const BULLET = /^[-*•]\s+(.*)$/;
const NUMBERED = /^\d+\.\s+(.*)$/;
const HEADING = /^(#{1,3})\s+(.*)$/;
const HEADING_SIZE = ['1em', '0.95em', '0.9em'];

export function AssistantMarkdown({ text, symbol }: { text: string; symbol: string }) {
  const lines = splitInlineLists(text).split('\n');
  const blocks: ReactNode[] = [];
  for (let i = 0; i < lines.length; ) {
    const line = lines[i] ?? '';
    const key = `b${i}`;
    if (line.trim() === '') {
      blocks.push(<div key={key} style={{ height: 6 }} />);
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = (heading[1] ?? '#').length;
      blocks.push(
        <div key={key} className="font-semibold" style={{ fontSize: HEADING_SIZE[level - 1] }}>
          {renderInline(heading[2] ?? '', symbol, key)}
        </div>,
      );
      i++;
      continue;
    }
    for (const [pattern, ordered] of [
      [BULLET, false],
      [NUMBERED, true],
    ] as const) {
      if (!pattern.test(line)) continue;
      const items: string[] = [];
      while (i < lines.length) {
        const m = pattern.exec(lines[i] ?? '');
        if (!m) break;
        items.push(m[1] ?? '');
        i++;
      }
      const children = items.map((item, n) => (
        <li key={n} className="flex gap-1.5">
          <span className="shrink-0">{ordered ? `${n + 1}.` : '•'}</span>
          <span>{renderInline(item, symbol, `${key}.${n}`)}</span>
        </li>
      ));
      blocks.push(
        ordered ? (
          <ol key={key} data-list="numbered">
            {children}
          </ol>
        ) : (
          <ul key={key} data-list="bullets">
            {children}
          </ul>
        ),
      );
      break;
    }
    if (blocks.at(-1) !== undefined && (BULLET.test(line) || NUMBERED.test(line))) continue;
    blocks.push(
      <p key={key} style={{ lineHeight: 1.55 }}>
        {renderInline(line, symbol, key)}
      </p>,
    );
    i++;
  }
  return <div data-assistant-markdown>{blocks}</div>;
}
