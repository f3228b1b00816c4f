/**
 * Row ids: standard UUIDs (version 7) whose first 48 bits are the
 * millisecond they were made, and the next 12 a count within that
 * millisecond, so the ids of one device sort in the order it made them.
 * A table's key index then grows at its end: a run writing many rows
 * dirties a few pages per commit instead of one page per row, which is
 * what made a large import slow as its tables grew. The other 62 bits are
 * random, so two devices never make the same id.
 */

let lastMs = -1;
let count = 0;
const bytes = new Uint8Array(16);
const hex = Array.from({ length: 256 }, (_, n) => n.toString(16).padStart(2, '0'));

/** A new row id; `now` is the clock (milliseconds since 1970), for tests. */
export function newRowId(now: number = Date.now()): string {
  crypto.getRandomValues(bytes);
  let ms = Math.max(0, Math.floor(now));
  if (ms <= lastMs) {
    // The same millisecond (or a clock set back): count on from the last id.
    ms = lastMs;
    count += 1;
    if (count > 0xfff) {
      ms += 1;
      count = 0;
    }
  } else {
    // A random start leaves room to count on and keeps ids unguessable.
    count = (bytes[6] ?? 0) & 0x07;
  }
  lastMs = ms;
  const high = Math.floor(ms / 0x100000000);
  const low = ms >>> 0;
  bytes[0] = (high >>> 8) & 0xff;
  bytes[1] = high & 0xff;
  bytes[2] = (low >>> 24) & 0xff;
  bytes[3] = (low >>> 16) & 0xff;
  bytes[4] = (low >>> 8) & 0xff;
  bytes[5] = low & 0xff;
  bytes[6] = 0x70 | ((count >>> 8) & 0x0f);
  bytes[7] = count & 0xff;
  bytes[8] = 0x80 | ((bytes[8] ?? 0) & 0x3f);
  let out = '';
  for (let i = 0; i < 16; i += 1) {
    out += hex[bytes[i] ?? 0] ?? '00';
    if (i === 3 || i === 5 || i === 7 || i === 9) out += '-';
  }
  return out;
}
