#!/usr/bin/env bash
# Starts the real window under a virtual display, lets it load the front end
# and answer calls through the window's own command bridge, and checks what
# the page reported.
set -euo pipefail
bin="$1"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# The home folder holds the data folder, as it does for a user: Downloads is then
# outside the data folder, where saves are allowed.
mkdir -p "$data/home/.local/share"
export QUILLMER_DATA_DIR="$data/home/.local/share/co.lorvinhaus.quillmer" QUILLMER_CREDENTIALS=file HOME="$data/home" TZ=Asia/Karachi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
out=$(timeout 90 xvfb-run -a -s "-screen 0 1280x800x24" "$bin" --smoke-test 2>"$data/stderr.log" || true)
line=$(printf '%s\n' "$out" | grep '^SMOKE ' | head -n 1 || true)
if [ -z "$line" ]; then
  echo "the window reported nothing; its output:"; printf '%s\n' "$out"; cat "$data/stderr.log"; exit 1
fi
printf '%s\n' "$line"
# Asked to close as a window manager would, the window stays and the page asks the user.
kept=$(printf '%s\n' "$out" | grep '^SMOKE-CLOSE-KEPT ' | head -n 1 || true)
closing=$(printf '%s\n' "$out" | grep '^SMOKE-CLOSE ' | head -n 1 || true)
printf '%s\n%s\n' "$kept" "$closing"
if [ "$kept" != "SMOKE-CLOSE-KEPT true" ] || [ "$closing" != 'SMOKE-CLOSE {"request":{"label":"main"},"asked":true}' ]; then
  echo "a close request of the window did not go to the page's confirmation"; exit 1
fi
node -e 'const { isDeepStrictEqual } = require("node:util");
const r = JSON.parse(process.argv[1].slice(6));
const want = {
  root: true,
  known: { ok: true, value: null },
  unknown: { ok: false, error: "Command no_such_command_x not found" },
  badArgs: { ok: false, error: "invalid args `enabled` for command `set_kiosk_printing`: command set_kiosk_printing missing required key enabled" },
  event: { n: 1 },
  deep: {
    atLimit: { ok: true, value: null },
    beyond: { ok: false, error: "the call\x27s arguments nest deeper than 512 levels" },
    huge: { ok: false, error: "the call\x27s arguments nest deeper than 512 levels" },
    after: { ok: true, value: null },
  },
  secure: true,
  origin: "quillmer://localhost",
  pdf: "%PDF-",
};
let bad = 0;
for (const [k, v] of Object.entries(want)) {
  if (!isDeepStrictEqual(r[k], v)) { console.error(`${k}: got ${JSON.stringify(r[k])}, want ${JSON.stringify(v)}`); bad++; }
}
const shown = String(r.text).trim();
if (!shown || shown.includes("could not start properly")) { console.error(`the shell did not render: ${shown.slice(0, 200)}`); bad++; }
// The page printed to PDF and saved into Downloads is the same file, whole.
const fs = require("node:fs");
const saved = typeof r.pdfSaved === "string" && fs.existsSync(r.pdfSaved) ? fs.readFileSync(r.pdfSaved) : null;
if (!saved || saved.length !== r.pdfSize || saved.subarray(0, 5).toString() !== "%PDF-" || !r.pdfSaved.startsWith(process.env.HOME + "/Downloads/")) {
  console.error(`the printed PDF was not saved whole into Downloads: ${r.pdfSaved}`); bad++;
}
process.exit(bad ? 1 : 0);
' "$line"
