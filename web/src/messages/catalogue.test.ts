import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { NAMESPACES, PLACEHOLDERS } from './catalogue.fixture';
import { MESSAGE_CATALOGUES } from './all';
import { ENGLISH_ONLY_KEYS, LANGUAGE_CODES, en, type MessageTree } from './index';

function leaves(tree: MessageTree, prefix = ''): [string, unknown][] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'object' ? leaves(value, `${prefix}${name}.`) : [[`${prefix}${name}`, value] as [string, unknown]],
  );
}

const english = new Map(leaves(en));
const keys = [...english.keys()];
const text = (key: string) => english.get(key) as string;
const placeholders = (t: string) => [...new Set([...t.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();

// The key added by decision on top of the listed catalogue.
const DECIDED_EXTRA = 'auth.forgotPin.askAdminClient';
// Keys later screens added: the refusals of the user services and the What's New section (administration),
// and the invoice editor's, return dialog's and print's own words (sales invoices).
const ADDED_KEYS: readonly [string, string][] = [
  ['settings.whatsNew.title', "What's New"],
  ['settings.whatsNew.desc', 'Latest features & fixes'],
  ['users.errors.signInRequired', 'Sign in again to make this change.'],
  ['users.errors.permissionBeyondOwn', 'You can only give access that you have yourself.'],
  ['users.errors.ownRole', 'You cannot change your own role.'],
  ['users.errors.pinResetForbidden', "Only someone with all of this person's permissions can set their PIN."],
  // The sales invoice screens.
  ['sales.editor.region', 'Region'],
  ['sales.editor.openingBalance', 'Opening balance'],
  ['sales.editor.saveFailed', 'Something went wrong. Please try again.'],
  ['sales.editor.putBack', 'Put back'],
  ['sales.editor.free', 'FREE'],
  ['sales.editor.scheme', 'Scheme'],
  ['sales.editor.discountWord', 'discount'],
  ['sales.editor.creditNoteNotInvoice', 'That is a credit note. Returns are made against an invoice.'],
  ['sales.editor.invoiceDeletedNothing', 'This invoice was deleted — there is nothing to return.'],
  ['sales.editor.returnEverything', 'Return everything'],
  ['sales.editor.allBack', 'All back'],
  ['sales.editor.givingBack', 'Giving back'],
  ['sales.editor.viewInvoice', 'View Invoice'],
  // The counter, returns, shifts and item editor: what they say about a figure they did not take as typed.
  ['returns.priceCapped', 'At most the price it was sold at ({amount}).'],
  ['pos.onlyInStock', 'Only {n} in stock: the quantity is {n}.'],
  ['pos.priceNotNumber', 'Not a price: type digits, such as 150. The price stays {price}.'],
  ['products.variant.notANumber', 'Type a number in digits, such as 1500 (no letters, Rs. or /-)'],
  ['settings.shift.notInDrawer', 'Not in the cash drawer'],
  ['settings.shift.closedShiftLabel', 'Closed shift'],
  // The date field that replaces the browser's own date box, and its calendar's year steps.
  ['common.dateRange.pickDay', 'Pick a date'],
  ['common.dateRange.previousYear', 'Previous year'],
  ['common.dateRange.nextYear', 'Next year'],
  ['auth.incorrectPinLastAttempt', 'Incorrect PIN. 1 attempt left before lockout.'],
  // The account pickers' balance lines and the backup key card.
  // The exchange editor's settle modes, its unit and stock checks and its batch switch.
  ['exchanges.form.settleUnpaid', 'Unpaid'],
  ['exchanges.form.settlePartial', 'Partial'],
  ['exchanges.form.settleFull', 'Full'],
  ['exchanges.form.unitTwice', 'This unit is already on another line.'],
  ['exchanges.form.onlyInStock', 'Only {n} in stock'],
  ['exchanges.form.batchExpiry', 'Batch & expiry'],
  ['accounts.picker.inThisAccount', 'In this account:'],
  ['accounts.picker.nothing', 'There is nothing in this account.'],
  ['settings.backup.keyTitle', 'Backup key'],
  ['settings.backup.keyDesc', 'Every backup is locked with this key. Another computer needs it to open your backups.'],
  ['settings.backup.keyWarning', 'Write this key down and keep it safe. If this computer is lost, your backups cannot be opened without it.'],
  ['settings.backup.keyShow', 'Show key'],
  ['settings.backup.keyHide', 'Hide key'],
  ['settings.backup.keyPrint', 'Print key'],
  ['settings.backup.keyPrintTitle', 'Quillmer backup key'],
  ['settings.backup.keyReplace', 'Use my own key'],
  ['settings.backup.keyReplaceDesc', 'At least 8 letters or digits. The backups kept on this device are locked again with the new key.'],
  ['settings.backup.keyReplaceLabel', 'New backup key'],
  ['settings.backup.keySave', 'Save key'],
  ['settings.backup.keySaved', 'Backup key saved.'],
  // The payment desks: a balance correction that moves no money.
  ['payments.noMoneyMoved', 'No money moved'],
  // The payment desks: what each entry kind does, the "Handled by" search, and an invoice's standing beside its rows.
  ['payments.entry.handledBySearch', 'Search by name, job title or role'],
  ['payments.entry.customer.paymentHelp', 'The customer paid you. Lowers what they owe.'],
  ['payments.entry.customer.invoiceHelp', 'They took goods or a service and will pay later. Raises what they owe.'],
  ['payments.entry.customer.creditNoteHelp', 'They returned goods to you. Lowers what they owe.'],
  ['payments.entry.customer.increaseHelp', 'Add an amount they owe you — e.g. an old balance or a missed charge.'],
  ['payments.entry.customer.decreaseHelp', 'Take off an amount — e.g. a discount, a write-off or a wrong entry.'],
  ['payments.entry.supplier.paymentHelp', 'You paid the supplier. Lowers what you owe them.'],
  ['payments.entry.supplier.invoiceHelp', 'They gave you goods on credit. Raises what you owe them.'],
  ['payments.entry.supplier.creditNoteHelp', 'You returned goods to the supplier. Lowers what you owe them.'],
  ['payments.entry.supplier.increaseHelp', 'Add an amount you owe them — e.g. an old balance or a missed bill.'],
  ['payments.entry.supplier.decreaseHelp', 'Take off an amount — e.g. a discount, a rebate or a wrong entry.'],
  ['payments.invoiceStanding.step', 'Invoice'],
  ['payments.invoiceStanding.now', 'Invoice now'],
  ['payments.invoiceStanding.deleted', 'Invoice deleted'],
  ['importData.tooLarge', 'This file is too large to import ({mb} MB at most). Split it into smaller files.'],
  // The purchase editor: a payment account that went away while the picker was open.
  ['purchases.payAccountUnavailable', 'The account chosen to pay from can no longer be used — it was deactivated or removed. Pick another account.'],
  // The purchase editor: a wholesale or one-unit price that is not an amount, and the new supplier's opening payable.
  ['purchases.priceInvalid', 'Enter a price of 0 or more'],
  ['purchases.openingPayable', 'Opening Payable'],
  ['purchases.help.saveKeys', 'Ctrl+Enter presses the first save button; Ctrl+Shift+Enter receives.'],
  // Receiving a draft whose payment account went away since it was saved.
  ['purchases.receive.accountUnavailable', 'The account this draft is paid from can no longer be used — it was deactivated or removed. Edit the draft and pick another account.'],
  ['importData.problems.negativeBalance', 'An opening balance below zero is an advance; import records only money owed. Enter the advance as a payment instead'],
  // The diagnostics page and its data check's findings.
  ['settings.diagnostics.title', 'Diagnostics'],
  ['settings.diagnostics.subtitle', 'What this device has been doing — kept for {days} days, on this device only'],
  ['settings.diagnostics.subtitleShort', 'Last {days} days, this device only'],
  ['settings.diagnostics.copy', 'Copy'],
  ['settings.diagnostics.copyTitle', 'Copy the visible lines'],
  ['settings.diagnostics.saveFile', 'Save file'],
  ['settings.diagnostics.copied', 'Copied {n} lines'],
  ['settings.diagnostics.copyFailed', 'Could not copy — use Save file instead'],
  ['settings.diagnostics.saved', 'Saved {n} entries — {file}'],
  ['settings.diagnostics.saveFailed', 'Could not save the log file'],
  ['settings.diagnostics.recordingOff', 'Recording is OFF on this device. Nothing new is being captured — what is below is history from before it was switched off.'],
  ['settings.diagnostics.memoryOnly', 'This device will not let the app keep a log on disk, so only what has happened since the app was opened is here — and it is gone when it closes. Save the file before restarting.'],
  ['settings.diagnostics.errors', 'Errors'],
  ['settings.diagnostics.warnings', 'Warnings'],
  ['settings.diagnostics.entriesStored', 'Entries stored'],
  ['settings.diagnostics.historyStarts', 'History starts'],
  ['settings.diagnostics.lastHour', 'last hour'],
  ['settings.diagnostics.lastDay', 'last 24 hours'],
  ['settings.diagnostics.lastWeek', 'last 7 days'],
  ['settings.diagnostics.sessionOnly', 'this session only'],
  ['settings.diagnostics.cap', 'cap {n}'],
  ['settings.diagnostics.nothingYet', 'nothing recorded yet'],
  ['settings.diagnostics.checkTitle', 'Data check'],
  ['settings.diagnostics.checkDesc', 'Reads the books looking for things that broke quietly — orphaned lines, totals that do not add up, repeated document numbers, changes the cloud refused. Read-only.'],
  ['settings.diagnostics.checking', 'Checking…'],
  ['settings.diagnostics.runAgain', 'Run again'],
  ['settings.diagnostics.runCheck', 'Run check'],
  ['settings.diagnostics.allPassed', 'All {n} checks passed — nothing inconsistent found.'],
  ['settings.diagnostics.couldNotRun', 'Could not run this check: {error}'],
  ['settings.diagnostics.search', 'Search messages, payloads, stacks…'],
  ['settings.diagnostics.searchShort', 'Search the log…'],
  ['settings.diagnostics.live', 'Live — new entries appear as they happen'],
  ['settings.diagnostics.paused', 'Paused — press to follow the log live'],
  ['settings.diagnostics.refresh', 'Refresh'],
  ['settings.diagnostics.issues', 'Issues'],
  ['settings.diagnostics.issuesTitle', 'Warnings and errors only'],
  ['settings.diagnostics.all', 'All'],
  ['settings.diagnostics.allTitle', 'Everything, including breadcrumbs'],
  ['settings.diagnostics.errorsTitle', 'Errors only'],
  ['settings.diagnostics.hour', '1h'],
  ['settings.diagnostics.hourTitle', 'The last hour'],
  ['settings.diagnostics.day', '24h'],
  ['settings.diagnostics.dayTitle', 'The last 24 hours'],
  ['settings.diagnostics.week', '7d'],
  ['settings.diagnostics.weekTitle', 'Everything kept'],
  ['settings.diagnostics.area', 'Area'],
  ['settings.diagnostics.allAreas', 'All areas'],
  ['settings.diagnostics.reading', 'Reading the log…'],
  ['settings.diagnostics.emptyTitle', 'Nothing recorded in this window'],
  ['settings.diagnostics.emptyHint', 'Widen the time range, or switch the filter to All — a quiet log is the healthy case.'],
  ['settings.diagnostics.showing', 'Showing {shown} of {total} in this window'],
  ['settings.diagnostics.newest', 'newest {time}'],
  ['settings.diagnostics.recording', 'Recording'],
  ['settings.diagnostics.showMore', 'Show more'],
  ['settings.diagnostics.clear', 'Clear'],
  ['settings.diagnostics.clearTitle', 'Clear the device log?'],
  ['settings.diagnostics.clearDesc', 'Every entry is deleted from this device. Business data is untouched — this is only the log. Save the file first if anyone still needs to look at it.'],
  ['settings.diagnostics.keep', 'Keep'],
  ['settings.diagnostics.clearConfirm', 'Clear log'],
  ['settings.diagnostics.cleared', 'Device log cleared'],
  ['settings.diagnostics.repeats', '+{n} repeats'],
  ['settings.diagnostics.details', 'details'],
  ['settings.diagnostics.entryLevel', 'level {level}'],
  ['settings.diagnostics.entrySession', 'session {session}'],
  ['settings.diagnostics.entryUser', 'user {user}'],
  ['settings.diagnostics.levelError', 'Error'],
  ['settings.diagnostics.levelWarn', 'Warning'],
  ['settings.diagnostics.levelInfo', 'Info'],
  ['settings.diagnostics.levelDebug', 'Debug'],
  ['settings.diagnostics.about', 'About this screen'],
  ['settings.diagnostics.aboutRecordedTitle', 'What is recorded'],
  ['settings.diagnostics.aboutRecorded', 'Errors and warnings: always. Lifecycle breadcrumbs: tagged lines. Screen changes, online/offline, app resume: debug.'],
  ['settings.diagnostics.aboutSwallowed', 'Including the failures the app deliberately swallows so they cannot interrupt a sale. Values that look like PINs, tokens or keys are replaced before anything is written.'],
  ['settings.diagnostics.aboutWhereTitle', 'Where it lives'],
  ['settings.diagnostics.aboutKept', 'Kept for {days} days. Hard cap {n}.'],
  ['settings.diagnostics.aboutDevice', 'On this device only, in browser storage — never in the shop database, never synced, never uploaded, and not included in backups. It leaves only when somebody presses Save file.'],
  ['settings.diagnostics.aboutDesktop', 'The desktop program also mirrors the log to a plain file once a minute, in the folder {folder}, so it can be collected when the program will not start. Phones do not do this.'],
  ['settings.diagnostics.aboutSendTitle', 'Sending it to support'],
  ['settings.diagnostics.aboutSend', 'Save file: .jsonl.gz. One compressed file with a header describing the device, app version and sync state. Copy puts the visible lines on the clipboard instead, for a quick paste.'],
  ['settings.diagnostics.aboutCheck', 'Runs only when pressed. It reads; it never repairs. A non-zero count is always a real defect worth chasing — the findings are written into the log too, so an export carries them.'],
  ['settings.diagnosticsChecks.orphanOrderItems', 'Receipt lines with no receipt'],
  ['settings.diagnosticsChecks.orphanOrderItemsDetail', 'Items point at an order row that is gone. The sale total and the stock it moved no longer agree.'],
  ['settings.diagnosticsChecks.orphanPayments', 'Tenders with no receipt'],
  ['settings.diagnosticsChecks.orphanPaymentsDetail', 'Money recorded against an order that no longer exists — the cash book and the sales total cannot both be right.'],
  ['settings.diagnosticsChecks.orphanInvoiceItems', 'Invoice lines with no invoice'],
  ['settings.diagnosticsChecks.orphanInvoiceItemsDetail', 'B2B invoice items whose invoice row is missing. Reports built on items will not match ones built on headers.'],
  ['settings.diagnosticsChecks.orderPaidMismatch', 'Receipt paid total does not match its tenders'],
  ['settings.diagnosticsChecks.orderPaidMismatchDetail', 'paid_cents on a completed sale should be exactly the sum of its live payment rows. A gap means a tender was written without its header, or the other way round.'],
  ['settings.diagnosticsChecks.duplicateOrderNo', 'Repeated receipt numbers'],
  ['settings.diagnosticsChecks.duplicateOrderNoDetail', 'Two receipts share a number. Document numbers are minted as MAX+1, so two devices billing in the same second can collide — the receipts are both real, but anything looked up by number is ambiguous.'],
  ['settings.diagnosticsChecks.duplicateInvoiceNo', 'Repeated invoice numbers'],
  ['settings.diagnosticsChecks.duplicateInvoiceNoDetail', 'Same collision on the B2B side. A customer with two INV-0042 rows will dispute one of them.'],
  ['settings.diagnosticsChecks.stockMissingVariant', 'Stock rows for a product that is gone'],
  ['settings.diagnosticsChecks.stockMissingVariantDetail', 'A stock row references a variant that no longer exists. Its quantity is counted by nothing and shows up nowhere.'],
  ['settings.diagnosticsChecks.soldMissingVariant', 'Sold lines for a product that is gone'],
  ['settings.diagnosticsChecks.soldMissingVariantDetail', 'Receipt lines referencing a deleted variant. Sales reports still count the money; stock and profit reports cannot resolve the item.'],
  ['settings.diagnosticsChecks.syncQuarantine', 'Changes the cloud refused'],
  ['settings.diagnosticsChecks.syncQuarantineDetail', 'Events set aside permanently after failing to apply. Anything in here never reached the other devices.'],
  // The data tools page.
  ['settings.dataTools.title', 'Data Tools'],
  ['settings.dataTools.subtitle', 'Internal — move master data between businesses'],
  ['settings.dataTools.lock', 'Lock'],
  ['settings.dataTools.locked', 'Data tools locked.'],
  ['settings.dataTools.warningTitle', 'Staff tool — not for customers'],
  ['settings.dataTools.warning', "A bundle carries master data only: products, SKUs, brands, categories and party details. Stock quantities, ledgers, invoices, orders, payments and users are never read and cannot be written. Importing adds records and fills in blanks; it overwrites or empties catalogue values only when you pick \"Use the file's values\" on the preview. No balance, quantity or history moves either way."],
  ['settings.dataTools.exportTitle', 'Export from this business'],
  ['settings.dataTools.catalog', 'Catalog'],
  ['settings.dataTools.catalogHint', 'Brands, categories, products and every SKU — names, barcodes, units, prices, tax rates.'],
  ['settings.dataTools.customers', 'Customers'],
  ['settings.dataTools.customersHint', 'Names, contacts, regions, credit limits, NTN/STRN. No balances.'],
  ['settings.dataTools.suppliers', 'Suppliers'],
  ['settings.dataTools.suppliersHint', 'Names, contacts, regions. No balances.'],
  ['settings.dataTools.expenseCategories', 'Expense categories'],
  ['settings.dataTools.expenseCategoriesHint', 'Just the category names.'],
  ['settings.dataTools.costPrices', 'Include cost prices'],
  ['settings.dataTools.costPricesHint', 'Off by default. What a business pays its suppliers is the most sensitive figure in the catalog.'],
  ['settings.dataTools.exportButton', 'Export .{ext} bundle'],
  ['settings.dataTools.building', 'Building bundle…'],
  ['settings.dataTools.exported', 'Exported {variants} SKUs across {products} products{parties}.'],
  ['settings.dataTools.exportedCustomers', ', {n} customers'],
  ['settings.dataTools.exportedSuppliers', ', {n} suppliers'],
  ['settings.dataTools.exportFailed', 'Export failed: {error}'],
  ['settings.dataTools.importTitle', 'Import into this business'],
  ['settings.dataTools.dropTitle', 'Drop a .{ext} bundle here'],
  ['settings.dataTools.dropHint', 'Matching records are merged, not duplicated. A bundle from another business lands under fresh ids; one exported from THIS business is treated as an edit of the records it came from — renames and emptied fields included.'],
  ['settings.dataTools.reading', 'Reading bundle…'],
  ['settings.dataTools.couldNotRead', "Couldn't read that file"],
  ['settings.dataTools.exportedAt', 'Exported {time} · schema v{schema} · source business {id}'],
  ['settings.dataTools.roundTrip', "Round trip — this business's own export. Rows are matched on their ids, so renames and fields you emptied in the file are applied as edits."],
  ['settings.dataTools.otherBusiness', 'From another business — rows are matched by name and SKU. Edited names read as new records, and fields left empty are ignored rather than erased.'],
  ['settings.dataTools.noCostPrices', 'Cost prices were not included in this bundle.'],
  ['settings.dataTools.importOverwrite', 'Import and overwrite'],
  ['settings.dataTools.importButton', 'Import into this business'],
  ['settings.dataTools.useFileValues', "Use the file's values"],
  ['settings.dataTools.onlyDiffering', 'Everything here already exists — only differing values are left, so switch to “{choice}” to apply them.'],
  ['settings.dataTools.alreadyHere', 'Everything in this bundle is already here.'],
  ['settings.dataTools.alreadyHereOther', "Everything in this bundle is already here. This file wasn't exported from this business, so edits in it are matched by name and SKU and emptied fields are ignored."],
  // The data tools page's bundle refusals, its preview choice and the staff-tools dialog; the diagnostics shortcut's taps.
  ['settings.dataTools.unreadable', "This file isn't readable — it may be damaged or not a bundle."],
  ['settings.dataTools.notABundle', 'This file is not a catalog bundle.'],
  ['settings.dataTools.notQuillmerBundle', 'This file is not a Quillmer catalog bundle.'],
  ['settings.dataTools.newerVersion', 'This bundle was made by a newer version of Quillmer (format v{version}). Update the app first.'],
  ['settings.dataTools.noData', 'This bundle has no data in it.'],
  ['settings.dataTools.emptyBundle', 'That bundle is empty — nothing was exported into it.'],
  ['settings.dataTools.recordDiffers', "{n} record differs from what's here."],
  ['settings.dataTools.recordsDiffer', "{n} records differ from what's here."],
  ['settings.dataTools.differsRoundTrip', 'This file was exported from this business, so edited names and SKUs are recognised as renames of the same records — and a field you emptied in the file is applied as an erase.'],
  ['settings.dataTools.differsOther', 'This file came from elsewhere, so records are matched by name and SKU — an edited name or SKU reads as a new record, not a rename. Empty fields are ignored rather than treated as erases.'],
  ['settings.dataTools.keepHere', "Keep what's here"],
  ['settings.dataTools.willOverwrite', 'The values below will be overwritten. Stock, balances and history are never touched.'],
  ['settings.dataTools.willKeep', 'Nothing below will be overwritten — only blank fields get filled in.'],
  ['settings.dataTools.staffTitle', 'Staff tools'],
  ['settings.dataTools.staffDesc', 'Internal data-transfer tools. Stays unlocked until the app is closed.'],
  ['settings.dataTools.passphrase', 'Passphrase'],
  ['settings.dataTools.unlock', 'Unlock'],
  ['settings.dataTools.passphraseWrong', "That passphrase doesn't match."],
  ['settings.diagnostics.moreTaps', '{n} more taps'],
  // The distributor exports: the settings form's three further fields and a failed export's toast.
  ['settings.specialReports.firstDocumentNoLabel', 'First document number'],
  ['settings.specialReports.firstDocumentNoDesc', 'INV.txt numbers its rows from this number (S1000, S1001, …). Empty starts at 1.'],
  ['settings.specialReports.defaultBatchNoLabel', 'Default batch code'],
  ['settings.specialReports.defaultBatchNoDesc', 'Written in INV.txt for a sale without a batch.'],
  ['settings.specialReports.defaultExpiryLabel', 'Default expiry date'],
  ['settings.specialReports.defaultExpiryDesc', 'Written in STOCK.txt (day/month/year) for stock without an expiry date.'],
  ['reports.specialReports.exportFailed', 'Could not make {file}. Please try again.'],
  // The organisation tab: the form limits, the signed-in line and the shops card's remove button.
  ['settings.organization.passwordTooLong', 'Use at most 200 characters.'],
  ['settings.organization.nameTooLong', 'Use at most 200 characters.'],
  ['settings.organization.passwordRequired', 'Enter your password.'],
  ['settings.organization.signedInAs', 'Signed in as {email}'],
  ['branches.remove', 'Remove'],
  // The devices tab: how a new device joins; the removed screen's safety backup.
  ['settings.devices.joinTitle', 'Adding a device'],
  ['settings.devices.joinHelp', "Install the app on the new device and sign in with this business's account. It then shows up here as pending: approve it, and it downloads the business's data and stays in step with the others."],
  ['deviceEvicted.backupSaved', 'A backup of this device was saved first:'],
  // The import: a file its reader cannot open, said by the file's kind instead of the reader library's English.
  ['importData.unreadableXlsx', 'This .xlsx file could not be opened: it is damaged, or it is not an Excel workbook. Open it in Excel, save it again as .xlsx and choose it again.'],
  ['importData.unreadableXls', 'This .xls file could not be opened: it is damaged, or saved in a form this import cannot read. Open it in Excel, save it as .xlsx and choose that file.'],
  ['importData.unreadableCsv', 'The text of this .csv file could not be read. Save it from your spreadsheet as "CSV UTF-8" (or Unicode text) and choose it again.'],
  // A 12-hour time's day period in the interface's language.
  ['common.time.am', 'AM'],
  ['common.time.pm', 'PM'],
  ['reports.profitLoss.revenueExclTax', 'excl. {tax} GST/tax'],
  ['pos.totalAboveSchemes', 'The schemes already bring this bill to {amount}; remove them from the bill to charge more.'],
  // The features panel's quick-add fields and the last price's look-back.
  ['settings.features.quickFieldSku', 'SKU'],
  ['settings.features.quickFieldSkuDesc', 'Ask for the size or variant label.'],
  ['settings.features.quickFieldBarcode', 'Barcode'],
  ['settings.features.quickFieldBarcodeDesc', 'Ask for a barcode, typed or scanned.'],
  ['settings.features.quickFieldWholesalePrice', 'Wholesale price'],
  ['settings.features.quickFieldWholesalePriceDesc', 'Ask for the price to trade customers.'],
  ['settings.features.quickFieldCostPrice', 'Cost price'],
  ['settings.features.quickFieldCostPriceDesc', 'Ask for what the item cost you.'],
  ['settings.features.quickFieldBrand', 'Brand'],
  ['settings.features.quickFieldBrandDesc', 'Ask for the brand, or make a new one.'],
  ['settings.features.quickFieldCategory', 'Category'],
  ['settings.features.quickFieldCategoryDesc', 'Ask for the category, or make a new one.'],
  ['settings.features.lastPriceDaysOption', '{n} days'],
  // The sales help's saving keys.
  ['sales.help.saveKeys', 'Ctrl+Enter saves the invoice; Ctrl+Shift+Enter saves and prints it.'],
  // A purchase line's stock tag for a product not in the catalogue yet.
  ['purchases.stockNew', 'New'],
  // A counter's staff, roles and business settings are changed on its server device.
  ['users.errors.serverDeviceOnly', 'Staff and roles are changed on the server device. This counter can only use them.'],
  ['settings.serverDeviceOnly', 'The business details and settings are changed on the server device. This counter can only use them.'],
  // A sale, invoice, purchase, exchange or payment saved once whatever is lost: a commit's lost answer, and the document found already stored.
  ['pos.checkoutAnswerLost', 'The main computer did not answer, so it is not known whether the sale was made. The cart is kept with its sale: pay again once it is back. A sale already made then shows its receipt and is not made twice.'],
  ['pos.saleAlreadyMade', 'This sale had already been made: here is its receipt. No second sale was made and no stock was taken again.'],
  ['layout.answerLost', 'The main computer did not answer, so it is not known whether this was saved. Nothing you entered is lost: save again once it is back; what was already saved is then shown, never saved twice.'],
  ['sales.dialog.alreadySaved', 'Invoice {no} had already been saved: no second invoice was made and no stock was taken again.'],
  ['purchases.alreadySaved', 'Purchase {no} had already been saved: no second purchase was made and no stock was added again.'],
  ['exchanges.alreadySaved', 'Exchange {no} had already been saved: no second exchange was made and no stock was moved again.'],
  ['payments.entry.alreadySaved', 'This entry had already been saved: it was not saved a second time.'],
  // How long a shift has run, in words of the reader's language.
  ['settings.shift.elapsedHours', '{hours}h {minutes}m'],
  ['settings.shift.elapsedMinutes', '{minutes}m'],
  // The business model screen with no model picked.
  ['businessModel.nonePicked', 'Nothing picked yet, so every screen is showing. Choose what you do above and Quillmer will tidy itself up.'],
  // What's New's fixed lines: its first line around the two tap targets, the mark of a new release, the older ones' heading.
  ['settings.whatsNew.intro', "Everything new and improved in {name} — you're on {version}"],
  ['settings.whatsNew.earlier', 'Earlier updates'],
  ['settings.whatsNew.newBadge', 'New'],
  // Which sales a figure holds: the revenue card's with their tax, the profit card's and the line reports' before it.
  ['dashboard.taxIncluded', 'tax included'],
  ['dashboard.salesBeforeTax', 'Sales before tax'],
  ['reports.salesBeforeTax', 'Sales before tax, discounts off'],
  // A new device told how long pairing is paused after a flood of wrong PINs.
  ['auth.serverPairingPaused', 'Pairing with the server is paused after many incorrect PINs. Wait {minutes} min and try again.'],
  // A cart quantity it cannot take says why, and free goods the stock cannot hold name the stock.
  ['pos.qtyNotNumber', 'Not a quantity: type digits, such as 3. The quantity stays {n}.'],
  ['pos.qtyNotPositive', 'A quantity is more than 0; to take the item off, press its number. The quantity stays {n}.'],
  ['pos.qtyWholeOnly', 'This item sells in whole numbers. The quantity stays {n}.'],
  ['pos.freeOverStock', 'Only {n} in stock: not enough for the free goods as well.'],
  // The serial entry's one device, in the singular.
  ['products.variant.deviceCaptured', '{n} device ready to add'],
  // An imported party's opening balance or credit limit the import cannot take.
  ['importData.problems.balanceNotANumber', 'An opening balance or credit limit is not a number; write it in digits in the file'],
  ['importData.problems.balanceNegative', 'A credit limit is below zero; fix it in the file'],
  ['importData.problems.balanceBelowPaisa', 'An opening balance or credit limit is below one paisa (0.01) and would be stored as nothing'],
  ['importData.problems.balanceTooLarge', 'An opening balance or credit limit is above 999,999,999.99'],
  // The cloud service sign-in of the cloud sync settings: the form, its check's answers, the signed-in card and signing out.
  ['sync.signInTitle', 'Cloud service'],
  ['sync.signInDesc', 'Enter the address of the cloud service and the device credential it issued for this device. Quillmer checks them with the service before it keeps them.'],
  ['sync.signInAddress', 'Service address'],
  ['sync.signInCredential', 'Device credential'],
  ['sync.signInCheck', 'Check'],
  ['sync.signInChecking', 'Checking…'],
  ['sync.signInSave', 'Save and start syncing'],
  ['sync.signInSaving', 'Saving…'],
  ['sync.signInOk', 'The service accepted this credential for this device.'],
  ['sync.signInOkDevice', 'The service accepted this credential for this device (#{code}).'],
  ['sync.signInPending', 'The main device of this business still has to approve this device.'],
  ['sync.signInSaved', 'Signed in. The first sync has started.'],
  ['sync.signInModeNote', 'Saving switches cloud sync on. A device that had it off starts in Live mode; you can change the mode above.'],
  ['sync.signInAddressInvalid', 'This is not a web address. Enter the address the service gave you, starting with https://.'],
  ['sync.signInPlainHttp', 'The address must begin with https://. Plain http:// is taken only for a service on this computer, because the credential would travel unprotected.'],
  ['sync.signInCredentialInvalid', 'Paste the device credential exactly as the service issued it, without spaces.'],
  ['sync.signInUnreachable', 'Nothing answered at this address. Check the address and the internet connection, then try again.'],
  ['sync.signInNotService', 'The address answers, but it is not the cloud service. Check the address.'],
  ['sync.signInRefused', 'The service refused this credential. Ask for a new credential for this device.'],
  ['sync.signInOtherDevice', 'This credential was issued for another device. Ask for a credential for this device.'],
  ['sync.signInServiceError', 'The service could not check the credential: {detail}'],
  ['sync.signInStoreFailed', 'The credential could not be kept in this computer\'s credential store. Nothing was saved.'],
  ['sync.signedInTitle', 'Signed in to the cloud service'],
  ['sync.signedInCredential', 'A device credential is stored on this device. It is never shown.'],
  ['sync.signInChange', 'Change'],
  ['sync.signOut', 'Sign out'],
  ['sync.signOutTitle', 'Sign out of the cloud service?'],
  ['sync.signOutDesc', 'Cloud sync stops on this device and its credential is forgotten. Your data stays on this computer and the business\'s cloud copy is not touched. To sign in again you need the credential again.'],
  ['sync.signOutDone', 'Signed out of the cloud service.'],
  ['sync.signOutFailed', 'The credential could not be removed from this computer\'s credential store.'],
  // An amount a sale, invoice or purchase would store that the money rule does not allow, however it was sent.
  ['serviceErrors.amountInvalid', 'An amount is not a whole number of paisa (0.01). Nothing was stored.'],
  ['serviceErrors.amountNegative', 'An amount cannot be negative. Nothing was stored.'],
  ['serviceErrors.amountTooLarge', 'An amount is above 999,999,999.99, the largest one kept. Nothing was stored.'],
  // Why a backup was not read or restored, said for each refusal of the native side.
  ['restoreBackup.errorOtherBusiness', 'This backup is of another business, not the one on this device. Restoring it here would replace this shop\'s data, so nothing was changed. To bring that business back, sign out and choose "Restore a backup", where you can check the business first.'],
  ['restoreBackup.errorDamaged', 'This backup file is damaged and cannot be restored. Nothing was changed. Try another copy of the backup.'],
  ['restoreBackup.errorNotBackup', 'This file is not a Quillmer backup. Choose a backup file (.db.gz) that Quillmer made.'],
  ['restoreBackup.errorNotReadable', 'This file cannot be read as a backup: it is not a Quillmer backup, or it is damaged. Nothing was changed.'],
  ['restoreBackup.errorNewer', 'This backup was made by a newer version of Quillmer. Update the app to the latest version, then restore it.'],
  ['restoreBackup.errorTooLarge', 'This backup is too large for this device to restore. Restore it on a computer with more memory.'],
  ['restoreBackup.errorOtherDevice', 'This backup was made on another device by an older version of Quillmer, so it cannot be read here. Use a backup made by a current version.'],
  ['restoreBackup.errorNoBusiness', 'This backup has no business in it, so there is nothing to restore.'],
  ['restoreBackup.errorNotFound', 'That backup is no longer on this device. Choose another one.'],
  ['restoreBackup.errorCannotOpen', 'This file cannot be opened. Check that it is still there and can be read, then try again.'],
  ['restoreBackup.errorCannotWrite', 'The backup could not be written on this device. Check that there is free space, then try again. Nothing was changed.'],
  ['restoreBackup.errorRestartFailed', 'The backup is ready, but Quillmer could not restart by itself. Close Quillmer and open it again to finish the restore.'],
  ['restoreBackup.errorFailed', 'This backup could not be read or restored. Nothing on this device was changed.'],
  // What an invoice or purchase save is refused with, in words, where a screen would otherwise show the service's code.
  ['serviceErrors.customerGone', 'The customer is no longer on file. Pick the customer again. Nothing was stored.'],
  ['serviceErrors.serialUnitUnavailable', 'A serial unit on this bill is sold, removed or of another item. Pick the units again. Nothing was stored.'],
  ['serviceErrors.quantityRefused', 'A quantity is not a number above 0. Nothing was stored.'],
  ['serviceErrors.amountRefused', 'An amount is below zero, not a whole number of paisa (0.01), or above 999,999,999.99. Nothing was stored.'],
  // One shop kept apart from another.
  ['sync.signInOtherBusiness', 'This credential belongs to another business, not the one on this device. Nothing was changed. Ask for a credential of this business.'],
  ['restoreBackup.madeElsewhere', 'It was made on another device ({device}).'],
  ['settings.backup.restoreFileDesc', 'Everything on this device is replaced with this backup:'],
  ['settings.backup.restoringWait', 'Restoring the backup. Quillmer restarts by itself when it is done; keep it open.'],
  // The category list's status column, headed as the brand list's is.
  ['catalog.categories.statusCol', 'Status'],
  // An expiry box's word on a day that does not exist, and what a purchase line's returns sent back.
  ['stocks.expiryInvalid', 'No such date: type a day that exists, as DD/MM/YYYY, or MM/YYYY'],
  ['purchases.lineReturned', '{n} sent back · {kept} kept'],
  // A scan that rings nothing up, and the total beside a refused bill discount.
  ['pos.scanNotFound', 'No item has the code {code}.'],
  ['pos.totalKeepsDiscount', 'The typed discount is not applied: this total keeps the discount it had ({amount}).'],
  // The business model screen with no model picked names the screens that stay off, and their rows say so.
  ['businessModel.nonePickedSomeOff', 'Nothing picked yet, so every screen is showing except {screens}, which stay off until you switch them on below. Choose what you do above and Quillmer will tidy itself up.'],
  ['businessModel.sourceUnclassifiedOff', 'Off until you switch it on'],
  // A ledger search that leaves out every row of a period that has some.
  ['payments.noSearchMatch', 'No transactions in this period match the search.'],
  // A serial box's word on more digits than an IMEI has (codes run together).
  ['serial.errors.imeiTooLong', 'An IMEI has 15 digits, and this code has more: scan or type one IMEI at a time.'],
  // A server port another program or shop holds, and another port to serve on.
  ['settings.network.portTaken', 'Port {port} is already in use by another program or another shop on this computer, so this device cannot serve on it. Choose another port for this server.'],
  ['settings.network.portLabel', 'Port'],
  ['settings.network.serveOnPort', 'Serve on this port'],
  ['settings.network.portInvalid', 'Enter a port number from 1024 to 65535.'],
  // A report that counts sales without exchanges says so, and the sales summary's payment breakdown names the part left on account.
  ['reports.exchangesNotIncluded', 'exchanges not included'],
  ['reports.salesSummary.credit', 'On credit'],
];
const ADDED: ReadonlySet<string> = new Set(ADDED_KEYS.map(([key]) => key));

describe('English catalogue', () => {
  it('holds the 68 namespaces in catalogue order', () => {
    expect(Object.keys(en)).toEqual(NAMESPACES.map(([name]) => name));
  });

  it('holds every listed key, namespace by namespace, plus the decided extra key', () => {
    for (const [name, count, , digest] of NAMESPACES) {
      const own = keys.filter((k) => k.startsWith(`${name}.`) && k !== DECIDED_EXTRA && !ADDED.has(k)).sort();
      expect({ name, count: own.length }).toEqual({ name, count });
      expect({ name, digest: createHash('sha256').update(own.join('\n')).digest('hex').slice(0, 16) }).toEqual({
        name,
        digest,
      });
    }
    expect(keys).toHaveLength(5984 + 1 + ADDED_KEYS.length);
    expect(text(DECIDED_EXTRA)).toBe('Ask the server admin to reset your PIN.');
    for (const [key, english] of ADDED_KEYS) expect({ key, text: text(key) }).toEqual({ key, text: english });
  });

  it('has only non-empty texts as leaves, two to four segments deep', () => {
    for (const [key, value] of english) {
      expect(typeof value, key).toBe('string');
      expect((value as string).length, key).toBeGreaterThan(0);
      expect(key.split('.').length, key).toBeGreaterThanOrEqual(2);
      expect(key.split('.').length, key).toBeLessThanOrEqual(4);
    }
  });

  it('keeps camelCase segments except the 76 that repeat data codes', () => {
    const coded = keys.flatMap((k) => k.split('.')).filter((s) => !/^[a-z][a-zA-Z0-9]*$/.test(s));
    expect(coded).toHaveLength(76);
    expect(coded).toEqual(expect.arrayContaining(['bank_transfer', 'e-wallet', 'lan-client', 'group_critical']));
  });

  it('gives the quoted texts exactly their placeholder names, and no other text any', () => {
    for (const [key, names] of Object.entries(PLACEHOLDERS)) {
      expect({ key, names: placeholders(text(key)) }).toEqual({ key, names: [...names].sort() });
    }
    const others = keys.filter((k) => !Object.hasOwn(PLACEHOLDERS, k) && !ADDED.has(k) && placeholders(text(k)).length > 0);
    expect(others).toEqual([]);
    expect(new Set(Object.values(PLACEHOLDERS).flat()).size).toBe(68);
  });

  it('repeats {unit} in the fractional hint, and breaks exactly one text across two lines', () => {
    expect(text('products.variant.fractionalHintMeasure').match(/\{unit\}/g)).toHaveLength(2);
    expect(keys.filter((k) => text(k).includes('\n'))).toEqual(['fileExport.savedToDownloads']);
    expect(text('fileExport.savedToDownloads')).toBe('File saved to your Downloads folder:\n{path}');
  });

  it.each([
    ['common.itemCount', 'common.itemCountPlural'],
    ['products.barcodes.generatedSingular', 'products.barcodes.generatedPlural'],
    ['stocks.batchCount', 'stocks.batchCountPlural'],
    ['stocks.lowStockSingular', 'stocks.lowStockPlural'],
    ['sales.savingStage.itemSingular', 'sales.savingStage.itemPlural'],
    ['purchases.attachmentCount', 'purchases.attachmentCountPlural'],
    ['purchases.return.returnSingular', 'purchases.return.returnPlural'],
    ['exchanges.form.itemCountOne', 'exchanges.form.itemCountMany'],
    ['accounts.entryOne', 'accounts.entryMany'],
    ['reports.reportSingular', 'reports.reportPlural'],
    ['reports.customerLedger.customerSingular', 'reports.customerLedger.customerPlural'],
    ['reports.supplierLedger.supplierSingular', 'reports.supplierLedger.supplierPlural'],
    ['invoicePrint.returnSingular', 'invoicePrint.returnPlural'],
    ['iconPicker.resultSingular', 'iconPicker.resultPlural'],
  ])('has the plural siblings %s / %s with the same placeholders', (singular, plural) => {
    expect(english.has(singular) && english.has(plural)).toBe(true);
    expect(placeholders(text(singular))).toEqual(placeholders(text(plural)));
    expect(text(singular)).not.toBe(text(plural));
  });

  it('has the three plural texts that stand alone', () => {
    for (const name of ['ordersPlural', 'invoicesPlural', 'exchangesPlural']) {
      expect(english.has(`reports.profitLoss.${name}`)).toBe(true);
      expect(english.has(`reports.profitLoss.${name.replace('Plural', 'Singular')}`)).toBe(false);
    }
  });

  it('has 52 sentence fragments whose blanks sit where the emphasised value goes', () => {
    const fragments = keys.filter((k) => /(Prefix|Suffix)$/.test(k));
    expect(fragments).toHaveLength(52);
    expect(text('common.errorPrefix')).toBe('Error: ');
    expect(text('pos.greetingPrefix')).toBe('Hello, ');
    expect(text('common.errorPrefix') + 'Disk full').toBe('Error: Disk full');
    // A pair that frames a value reads as one sentence around it.
    expect(`${text('customers.deleteDescPrefix')}Ali${text('customers.deleteDescSuffix')}`).toMatch(/ Ali\./);
  });

  it.each([
    ['auth.incorrectPinAttempts', 'Incorrect PIN. {n} attempt(s) left before lockout.'],
    ['settings.printing.kioskMode', 'Skip the Print Window'],
    ['settings.printing.kioskRestartTitle', 'Restart needed'],
    ['dashboard.widgets.orders.title', 'Bills'],
    ['dashboard.widgets.receivablesTotal.title', 'Money owed'],
    ['dashboard.widgets.grossMargin.title', 'Profit margin'],
    ['dashboard.widgets.collections.title', 'Money collected'],
    ['dashboard.widgets.revenueTrend.title', 'Revenue over time'],
    ['dashboard.widgets.topProducts.title', 'Best sellers'],
    ['dashboard.widgets.topDebtors.title', 'Biggest dues'],
    ['dashboard.widgets.lowStock.title', 'Running low'],
    ['dashboard.widgets.ordersTrend.title', 'Bills over time'],
    ['dashboard.widgets.tenderSplit.title', 'How customers pay'],
    ['dashboard.widgets.receivablesByRegion.title', 'Dues by area'],
    ['dashboard.widgets.profitProducts.title', 'Most profitable'],
    ['dashboard.widgets.stockStatus.title', 'Stock health'],
    ['dashboard.widgets.expiringBatches.title', 'Expiring soon'],
    ['dashboard.widgets.salesMix.title', 'Counter vs invoices'],
    ['dashboard.widgets.weekdaySales.title', 'Best day of the week'],
    ['dashboard.widgets.channelMargin.title', 'Where you earn'],
    ['dashboard.widgets.staffLeaderboard.title', 'Top sellers'],
    ['dashboard.widgets.myPerformance.title', 'My sales'],
    ['dashboard.subtitle', 'Your business at a glance. Arrange the cards however you like.'],
    ['dashboard.arrange', 'Arrange'],
    ['dashboard.addWidget', 'Add card'],
    ['dashboard.emptyDesc', 'Add a few cards to see how your business is doing.'],
    ['businessModel.title', 'What does your business do?'],
    ['businessModel.subtitle', 'Pick everything that applies — you can change this anytime'],
    ['businessModel.sourceForcedOn', 'You turned this on'],
    ['businessModel.sourceForcedOff', 'You turned this off'],
    ['businessModel.sourceFallback', 'So you can still sell'],
    ['businessModel.sourceUnclassified', 'Showing everything'],
    ['businessModel.screensTitle', 'Your screens'],
    ['businessModel.screensSubtitle', 'What shows up in the app'],
    ['businessModel.typesTitle', 'What you sell'],
    ['businessModel.unsavedHint', 'Not saved yet — your screens change once you hit Save.'],
    ['settings.license.clickToUploadLogo', 'Click to upload logo'],
    ['settings.license.notSpecified', 'Not Specified'],
    ['settings.license.genericRetail', 'Generic Retail'],
    ['settings.license.phone', 'Phone / WhatsApp'],
    ['settings.license.iban', 'IBAN / Payment Address'],
    ['settings.license.registrationTitle', 'Registration & Tax'],
    ['settings.license.unsavedHint', 'Not saved yet — hit Save to keep these changes.'],
    ['importData.problems.noName', '(no name)'],
    ['importData.problems.bothSheets', 'This item is on both the Products and Serial Items sheets — it belongs on one or the other'],
    ['importData.problems.alreadyCounted', "This item already exists as an ordinary counted item, so it can't be switched to serial tracking by import"],
    ['importData.problems.nameExists', 'A record with this name already exists'],
    ['importData.problems.overCreditLimit', 'Opening balance is above the credit limit given in the same row'],
    ['importData.problems.balanceNotRecorded', 'Opening balance could not be recorded'],
    ['importData.problems.recordVanished', 'Customer record went missing mid-import'],
  ])('%s reads as its screen quotes it: %s', (key, quoted) => {
    expect(text(key)).toBe(quoted);
  });

  it('writes the product name one way only', () => {
    const names = new Set(keys.flatMap((k) => text(k).match(/\bquil+mer\b/gi) ?? []));
    expect([...names].filter((n) => n !== 'Quillmer' && n !== 'QUILLMER')).toEqual([]);
    expect(text('auth.appName')).toBe('Quillmer');
    expect(text('receipt.appName')).toBe('QUILLMER');
  });
});

describe('English-only keys', () => {
  it('lists no key: every text is written in every language', () => {
    expect(new Set(ENGLISH_ONLY_KEYS).size).toBe(0);
    for (const key of ENGLISH_ONLY_KEYS) expect(english.has(key), key).toBe(true);
    for (const [name, , englishOnly] of NAMESPACES) {
      expect({ name, n: ENGLISH_ONLY_KEYS.filter((k) => k.startsWith(`${name}.`)).length }).toEqual({
        name,
        n: englishOnly,
      });
    }
  });
});

describe('translations', () => {
  const onlyEnglish = new Set<string>(ENGLISH_ONLY_KEYS);

  it.each(LANGUAGE_CODES.filter((c) => c !== 'en'))('%s only holds English keys, with the same placeholders', (code) => {
    for (const [key, value] of leaves(MESSAGE_CATALOGUES[code])) {
      expect(english.has(key), `${code} ${key}`).toBe(true);
      expect(onlyEnglish.has(key), `${code} ${key} is English only`).toBe(false);
      expect(placeholders(value as string), `${code} ${key}`).toEqual(placeholders(text(key)));
      expect(/[٠-٩۰-۹]/.test(value as string), `${code} ${key} uses ASCII digits`).toBe(false);
    }
  });
});
