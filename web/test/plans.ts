/**
 * Query plans of captured statements, for tests of how a piece of code finds
 * its rows.
 */
import type { CapturedRead } from './statement-capture';
import { selectRows } from './sql';

const PLANNED = /^\s*(SELECT|UPDATE|DELETE)\b/i;
const KEY_LIST = /"(\w+)"\."(\w+)" in \(/g;

/**
 * The plan lines of statements naming rows of a table by a list of keys
 * (`"t"."id" in (…)`, `"t"."order_id" in (…)`) that do not find that
 * table's rows by an index on that key: none, when every such statement
 * searches by its list.
 */
export async function idListSearches(statements: readonly CapturedRead[]): Promise<string[]> {
  const wrong: string[] = [];
  for (const statement of statements) {
    if (!PLANNED.test(statement.sql)) continue;
    const lists = new Map([...statement.sql.matchAll(KEY_LIST)].map((m) => [m[1] ?? '', m[2] ?? '']));
    if (!lists.size) continue;
    const plan = await selectRows<{ detail: string }>(`EXPLAIN QUERY PLAN ${statement.sql}`, statement.values);
    for (const [table, key] of lists) {
      const byKey = new RegExp(`^SEARCH ${table} USING (COVERING )?INDEX \\w+ \\(${key}=\\?`);
      for (const { detail } of plan) {
        if (new RegExp(`^(SEARCH|SCAN) ${table}\\b`).test(detail) && !byKey.test(detail)) wrong.push(`${detail} in: ${statement.sql.replace(/\s+/g, ' ').slice(0, 300)}`);
      }
    }
  }
  return wrong;
}
