/**
 * Rows cross the bridge as objects keyed by column name, so two selected
 * columns of one name (a customer's "name" beside its region's) arrive as
 * one, and the query builder, which reads rows by position, would give every
 * later field its neighbour's value. A select whose list repeats a name is
 * therefore sent wrapped in `SELECT * FROM (…)`: the engine names the repeats
 * of a sub-select apart ("name", "name:1"), and their order stays that of
 * the list.
 */

/** The output names of a statement's top-level select list; undefined when it is not a plain select. */
export function selectOutputNames(sql: string): string[] | undefined {
  const head = /^\s*select\s+(?:distinct\s+|all\s+)?/i.exec(sql);
  if (!head) return undefined;
  const items: string[] = [];
  let depth = 0;
  let start = head[0].length;
  let i = start;
  for (; i < sql.length; i += 1) {
    const ch = sql[i];
    if (ch === "'" || ch === '"' || ch === '`' || ch === '[') {
      const close = ch === '[' ? ']' : ch;
      i += 1;
      while (i < sql.length) {
        if (sql[i] === close) {
          // A doubled quote is the quote itself, inside the text.
          if (close !== ']' && sql[i + 1] === close) i += 2;
          else break;
        } else i += 1;
      }
      continue;
    }
    if (ch === '(') depth += 1;
    else if (ch === ')') depth -= 1;
    else if (depth === 0 && ch === ',') {
      items.push(sql.slice(start, i));
      start = i + 1;
    } else if (depth === 0 && /\s/.test(ch ?? '') && /^\s+from\b/i.test(sql.slice(i, i + 12))) break;
  }
  items.push(sql.slice(start, i));
  return items.map(outputName);
}

/** The name the engine gives one select-list item: its alias, the column of a column reference, else its text. */
function outputName(item: string): string {
  const text = item.trim();
  const alias = /\s+as\s+("(?:[^"]|"")+"|`[^`]+`|\[[^\]]+\]|\w+)$/i.exec(text);
  if (alias?.[1]) return unquote(alias[1]);
  const column = /(?:^|\.)("(?:[^"]|"")+"|`[^`]+`|\[[^\]]+\]|[A-Za-z_]\w*)$/.exec(text);
  const reference = /^(?:(?:"(?:[^"]|"")+"|`[^`]+`|\[[^\]]+\]|[A-Za-z_]\w*)\.)*("(?:[^"]|"")+"|`[^`]+`|\[[^\]]+\]|[A-Za-z_]\w*)$/.test(text);
  if (reference && column?.[1]) return unquote(column[1]);
  return text;
}

function unquote(name: string): string {
  const first = name[0];
  if (first === '"') return name.slice(1, -1).replace(/""/g, '"');
  if (first === '`' || first === '[') return name.slice(1, -1);
  return name;
}

/** The statement as it must be sent so that every selected column arrives: wrapped when its list repeats a name. */
export function withDistinctColumnNames(sql: string): string {
  const names = selectOutputNames(sql);
  if (!names || new Set(names).size === names.length) return sql;
  return `SELECT * FROM (${sql})`;
}
