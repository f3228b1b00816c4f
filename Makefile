# The two commands that matter: `make run` and `make test`. Both set up what
# they need first.
.PHONY: all setup build run test bench clean
BUILD_TYPE ?= Release
# DEV_TOOLS=ON makes a development build, with the developer tools; `make run` and the default build leave them out.
DEV_TOOLS ?= OFF
# WEB_TYPECHECK=OFF leaves the front end's type check out of its build (the test run does it beside its layers).
WEB_TYPECHECK ?= ON

all: build

setup:
	@scripts/setup

build: setup
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILLMER_DEV_TOOLS=$(DEV_TOOLS) -DQUILLMER_WEB_TYPECHECK=$(WEB_TYPECHECK) >/dev/null
	@cmake --build build -j $$(nproc)

run: build
	@scripts/run-app

# Builds first itself, so the build's time is reported with the layers'.
test:
	@scripts/test

# One bench per line, so branches adding one merge cleanly.
WEB_BENCHES = \
	../bench/catalogue.bench.ts \
	../bench/catalogueRefresh.bench.ts \
	../bench/sale.bench.ts \
	../bench/lanSale.bench.ts \
	../bench/invoice.bench.ts \
	../bench/export.bench.ts \
	../bench/labels.bench.ts \
	../bench/search.bench.ts \
	../bench/invoiceEditor.bench.ts \
	../bench/purchase.bench.ts \
	../bench/ledger.bench.ts \
	../bench/reports.bench.ts \
	../bench/statementBound.bench.ts \
	../bench/lineReports.bench.ts \
	../bench/import.bench.ts \
	../bench/recordSearch.bench.ts \
	../bench/syncApply.bench.ts \
	../bench/syncPull.bench.ts \
	../bench/snapshotUpload.bench.ts \
	# end

bench: build
	@cmake --build build -j $$(nproc) --target benches
	@build/quillmer_bench
	@build/quillmer_sql_bench
	@build/quillmer_backup_bench
	@build/quillmer_lan_bench
	@build/quillmer_lan_tx_bench
	@build/quillmer_sync_apply_bench
	@build/quillmer_snapshot_bench
	@build/quillmer_ai_bench
	@cd web && npx vitest bench --run --silent=false --dir .. $(WEB_BENCHES)
	@cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/transports.bench.ts
	@cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/importBrowser.bench.ts
	@cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/ivraBubble.bench.ts
	@cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/syncRealtime.bench.ts
	@cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/counterGrid.bench.ts
	@cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/pinPad.bench.ts
	@cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/catalogueSearch.bench.ts
	@cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/payReceipt.bench.ts

clean:
	rm -rf build web/dist
