#!/usr/bin/env bash
# Starts the real window under a virtual display and, from the main window's
# page, closes the assistant's window and opens it again ("ivra", made with
# the configuration's properties); checks the answers and the notices.
set -euo pipefail
bin="$1"
here=$(cd "$(dirname "$0")" && pwd)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export QUILLMER_DATA_DIR="$data" QUILLMER_CREDENTIALS=file HOME="$data" TZ=Asia/Karachi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
export QUILLMER_TEST_PAGE_SCRIPT="$here/ivra_window.js"
out=$(timeout 90 xvfb-run -a -s "-screen 0 1280x800x24" "$bin" 2>"$data/stderr.log" || true)
line=$(printf '%s\n' "$out" | grep '^PAGE-SCRIPT ' | head -n 1 || true)
if [ -z "$line" ]; then
  echo "the page reported nothing; its output:"; printf '%s\n' "$out"; cat "$data/stderr.log"; exit 1
fi
printf '%s\n' "$line"
node -e 'const { isDeepStrictEqual } = require("node:util");
const r = JSON.parse(process.argv[1].slice("PAGE-SCRIPT ".length));
const open = "a window labelled ivra is already open";
const want = {
  hiddenAtStart: { ok: true, value: false },
  whileOpen: { ok: false, error: open },
  destroyed: { ok: true, value: null },
  afterClose: { ok: false, error: "window not found: ivra" },
  foreign: { ok: false, error: "window ivra opens only its own page, not https://example.com/?ivra" },
  made: { ok: true, value: null },
  shown: { ok: true, value: true },
  again: { ok: false, error: open },
  notices: [
    { name: "window:error", payload: { label: "ivra", error: open } },
    { name: "window:created", payload: { label: "ivra" } },
    { name: "window:error", payload: { label: "ivra", error: open } },
  ],
};
let bad = 0;
for (const [k, v] of Object.entries(want)) {
  if (!isDeepStrictEqual(r[k], v)) { console.error(`${k}: got ${JSON.stringify(r[k])}, want ${JSON.stringify(v)}`); bad++; }
}
process.exit(bad ? 1 : 0);
' "$line"
