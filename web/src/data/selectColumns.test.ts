import { describe, expect, it } from 'vitest';
import { selectOutputNames, withDistinctColumnNames } from './selectColumns';

describe('select output names', () => {
  it.each([
    ['select "customers"."name", "regions"."name" from "customers" left join "regions" on 1', ['name', 'name']],
    ['SELECT a.id, b.id AS other FROM a JOIN b', ['id', 'other']],
    ['select distinct "t"."x", count(*), max("t"."y") as "top" from "t"', ['x', 'count(*)', 'top']],
    // Commas and the word "from" inside calls, texts and quoted names do not end an item or the list.
    ["select coalesce(\"a\".\"n\", 'x, from y') as \"n\", \"a\".\"from, it\" from a", ['n', 'from, it']],
    ['select (select count(*) from b where b.a = a.id) as "c", "a"."id" from a', ['c', 'id']],
    ['select * from t', ['*']],
    ['SELECT 1', ['1']],
  ])('%s', (sql, names) => {
    expect(selectOutputNames(sql)).toEqual(names);
  });

  it('is undefined for what is not a select', () => {
    expect(selectOutputNames('insert into t values (1)')).toBeUndefined();
    expect(selectOutputNames('with x as (select 1) select * from x')).toBeUndefined();
  });
});

describe('sending a select', () => {
  it('wraps one whose list repeats a name, and leaves the others as they are', () => {
    const repeated = 'select "a"."name", "b"."name" from "a" join "b" on 1 where "a"."id" = ? limit ?';
    expect(withDistinctColumnNames(repeated)).toBe(`SELECT * FROM (${repeated})`);
    const plain = 'select "a"."id", "a"."name" from "a" order by "a"."name"';
    expect(withDistinctColumnNames(plain)).toBe(plain);
  });
});
