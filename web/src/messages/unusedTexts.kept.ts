/**
 * English texts that no screen shows on purpose or not yet, each with why.
 * The unused texts test fails on any other unused text and on an entry
 * here that is shown after all: when a screen comes to show one, its entry
 * goes.
 */

type Kept = readonly (readonly [key: string, reason: string])[];

const because = (reason: string, keys: readonly string[]): Kept => keys.map((key) => [key, reason] as const);

const NETWORK_AS_OFFLINE = 'network failures of the update check show the offline text instead';

const DESK_WORDS = 'the payment desks of both parties say this with their shared text (payments.addEntry, payments.newEntry, payments.entry.save, payments.printLedger, payments.searchLedger); one text serves both';

const INVOICE_STANDING = 'a ledger row tied to an invoice says how the invoice stands with the texts both desks share (payments.invoiceStanding.step, .now, .deleted), which call it an invoice as its type does';

const CORRECT_IN_PLACE = 'a correction changes the entry\'s own amount and marks it edited; it posts no adjustment, so no dialog says a difference is posted';

const SUPPLIER_NO_REGION = 'the supplier form does not edit a region and the supplier list has no region column; a supplier\'s region comes only through the import';

const PARTY_NOTES_KEPT = 'the customer and supplier forms keep a party\'s notes as they were loaded and have no notes field (notes come in through the import)';

const REPORT_FRAME = 'the print preview frame of every report says "Print preview" and when it was generated with its own texts (reports.shell.printPreview, reports.shell.generatedAt)';

const LEDGER_REPORT_TITLE = 'the printed ledger is titled as the ledger is (customers.ledgerTitle, suppliers.ledgerTitle), and its preview "Print preview — " with that title';

const ENTRY_SAVE_FAILURE = 'the entry dialog of both desks says a failed save it cannot name with common.somethingWentWrong, for a supplier as for a customer';

const STANDING_SAYS = 'the desks say what a party\'s balance means by its standing above the amount (payments.standing.customerOwes, .supplierOwed, .customerAdvance, .supplierAdvance, .settled), so the balance has no label of its own';

const STATEMENT_LINES = 'the account statement lists its rows under their day as lines (counterparty, number, time, note, amount, balance), not as a table with column heads';

const EXCHANGE_EVEN = 'an even exchange is said by exchanges.detail.settleEven in the money panel and on the print, and the list shows its difference as 0';

const EXCHANGE_SERIALS = 'serial-tracked items are exchanged unit by unit, picked or scanned on each side, so no exchange refuses them as a kind';

const EXCHANGE_ITEMS_ONLY = 'the exchange\'s item box offers items, never a product without one, so a line without its item is refused with exchanges.form.productRequired';

const MAIN_ROW_LABEL = 'the stock kept without a batch is named as every batch is, by its label: stocks.adjust.batchOpening ("Opening / manual")';

const RECEIPT_WHOLE = 'the receipt view lists every line of the sale, on screen as on paper; no part of it folds its lines away behind a show-more';

const EXPENSE_QUICK_DAYS = 'the expense\'s Paid On field offers the quick days Today, Yesterday and 2 days ago beside its calendar, where a day a week back is picked';

const EXTRA_TAX_NAME = 'the extra tax is called by the business\'s own label, "Advance Tax" until the owner changes it, on stored invoices as on new ones; no screen falls back to another name';

const SHARED_DATE = 'the shared date field says it (common.dateRange.pickDay)';

const TABLE_LOADING = 'the table of the page announces its loading rows with its own text (dataTable.loadingTable)';

const SCHEME_LINE_WORDS = 'a line a scheme touches says so with the scheme\'s name and catalog.promotions.freeLabel for free goods, and with its discount figure for a discount, on the counter, the invoice editor and the receipt alike';

const UNIT_SELECT = 'the unit lists of the recipe editor are short choices without a search box';

const NO_CLOUD_BACKUPS = 'backups are kept on this device and on a drive the user chooses; this program has no cloud store of backups to upload to, list or view';

const QUICK_FIELDS = 'the quick add fields card switches the seven boxes the business settings keep (SKU, barcode, wholesale and cost price, brand, category, unit); the quick add asks whether an item is serialised whenever serialised inventory is on, so that switch has no place among them';

const BUSINESS_TYPE_OPTIONAL = 'a business type is optional: a business without one is shown as generic retail (settings.license.genericRetail)';

const PROFILE_DASH = 'the profile tiles show a dash for a value not given, as they do for every tile';

const SHIFT_EXPECTED = 'the closing form starts from the cash expected in the drawer (settings.shift.expectedRef), not from the last shift\'s count';

const SALES_REMOVE_LINE = 'the sales editor removes a line with Ctrl+D, as its help says with the purchase editor\'s note (purchases.help.removeLine); this text names the Delete key, which does not remove a line there';

const PURCHASE_SAME_ITEM = 'the purchase editor never refuses an item already on the purchase: it merges the line or keeps it apart by batch, and says which (purchases.duplicateRowMerged, purchases.duplicateRowSeparate)';

const PAYMENT_NO_CHANGE = 'the payment dialog caps every amount at what is left to pay, so it never has change to give; the cash counter says the change to give with its own text (pos.cashCounter.changeDue)';

const ORDER_REFUND = 'a counter sale is given back through a return (the return dialog) or deleted whole; this program never marks an order refunded, so no screen refunds an order';

const RECEIPTS_NOT_ANALYSIS = 'the receipts page lists the period\'s receipts with the takings by tender; sales by product, category and brand, their ranks and the takings per day are the sales reports\' (sales summary, product performance), which its detailed report link opens and which say them in their own texts';

const VOID_NOT_FROM_REPORTS = 'a receipt is deleted from the receipts page, the order detail or the counter, never from a report; a deletion without a typed reason carries the void dialog\'s title';

const PURCHASE_BATCH_LINES = 'each batch of a delivery is a line of its own in the purchase editor (an older draft\'s list of batches is spread into lines), so no line opens a list of several batches to add, count or edit';

const PURCHASE_NO_CAPTIONS = 'the purchase\'s boxes are headed by what they hold: the lines table by its column heads, the totals by their figures, the summary of the detail and print by its Items and Total Qty';

const PURCHASE_SUPPLIER_NEEDED = 'a purchase always has its supplier: a bill without one is refused with purchases.supplierRequired, so the supplier box is never optional';

const PURCHASE_PART_QTY = 'the purchase editor takes part quantities (2.5 kg of a weighed item), so a quantity that is blank or not above 0 is refused with purchases.qtyRequired, not held to a minimum of 1';

const LABELS_GENERATE_TOGETHER = 'barcodes are made in the barcode labels dialog, for the selected rows or for all items missing one (products.barcodes.generateSelected, products.barcodes.generateAllMissing), a failure said with products.barcodes.couldntGenerateAll; neither a row of it nor the item editor\'s barcode field (typed, scanned or read by the camera) makes a code of its own';

const LABELS_LIST_WHOLE = 'the barcode labels dialog\'s list is virtualised and holds every match, so it never stops at the first ones';

const PRODUCT_MADE_WITH_ITEM = 'a product is created with its first item in the item editor (products.variant.addTitle, products.variant.addDesc); the product dialog only edits a product';

const PRODUCT_SAVE_FAILURE = 'the product dialog edits the name, category and brand together and shows the service\'s own reason for a failed save, else common.somethingWentWrong';

const BARCODE_WHOLE_CATALOGUE = 'a barcode rings up one item of the whole catalogue, so the item editor refuses a code any other item holds with products.variant.barcodeDuplicateGlobal; this text speaks of one product only';

const UNIT_SUGGESTION_FACTOR = 'a suggested unit whose size is known sets the factor itself when chosen, so nothing asks for a detected amount to be entered';

const BATCHES_FROM_EDITOR = 'the item editor opens the item\'s batches itself (its stocks.batches button, or stocks.adjust.title for an item kept without batches), so it does not send the user to the stock page';

const FRACTIONAL_HINTS = 'the loose-quantities switch says what it is for with the hint of the item\'s base unit (products.variant.fractionalHintMeasure, products.variant.fractionalHintPieces)';

const BASE_UNIT_ALWAYS = 'an item always has a base unit (pcs unless another is chosen), so the base unit picker is never empty';

const EDITOR_SECTIONS = 'the item editor\'s switches are each named and described in their own row, with no heading over them';

const SHIFT_NOTES_SHOWN = 'a shift\'s notes are shown on its card in the shift history; no shift report is printed, so nothing says the notes are printed';

const QUICK_ADD_SERIALS = 'the counter\'s quick add takes serial-tracked items itself (its serialized switch and the devices typed under it), so nothing sends them to the catalogue';

const STAFF_NOT_USERS = 'the staff dialog adds and edits staff, some of whom never sign in, and says so with its own texts (users.addStaff, users.editStaff, users.newStaffDesc)';

const STAFF_EMAIL = 'a staff member\'s e-mail is only a way to reach them, kept on their record and searched in the staff list; no organisation account signs in with it';

const REPORT_STATUSES_FIXED = 'the status filters of the reports offer a fixed list of statuses, never an empty one';

const REPORT_GENERATED_AT = 'a report says when it was made with reports.shell.generatedAt and the time, on the page and on paper';

const REPORT_COMPARED_WITH = 'the product performance report names the period it compares with once, above its table and chart (reports.trend.comparedWith), and each change is a signed percentage';

const NO_FORWARD = 'screens go back with their back buttons (common.back); going forward again is the window history\'s own, with no button of its own';

const NO_BARE_OR = 'no screen sets two choices apart with a bare "or": each choice is a button or card of its own with its own words';

const CRASH_RELOAD = 'the one reload button, on the crash screen, says "Reload Application" in English on purpose, since that screen must work when nothing else does';

const THEME_IN_SETTINGS = 'light, dark or the system\'s look is chosen in the appearance settings among three, not switched between two by a button';

const LAN_RECONNECTING = 'a counter that lost its main computer says so in its badge and its reconnect dialog (layout.reconnecting, layout.reconnectingTitle, layout.reconnectingDesc)';

const BILL_FILES_UNLIMITED = 'the bill uploader takes any number of files, so it names no limit of files';

const BILL_FILES_WITH_SAVE = 'bill files are sent with the purchase when it is saved, and a failed save says why; no uploader of this program sends a file on its own, so none is marked failed with a retry';

const BIN_LISTS_DOCUMENTS = 'cancelled invoices and purchases are listed in the recycle bin itself (recycleBin.kindInvoice, recycleBin.kindPurchase), with the invoices note of its help when any are there';

const RIGHT_BAR_DOCUMENTS = 'the right bar holds the newest receipt and invoice and the favourites, not the pages visited; each document names itself in its tooltip';

const SERIALS_NEWEST_FIRST = 'the serial lookup lists every unit newest first with its date added (serial.colAdded), so no separate list of recent units is needed';

const SPLASH_PLAIN = 'the start-up splash shows the mark, the progress and, on a counter, the way out to standalone; it carries no copyright line';

const HYDRATING_ONE_FACE = 'loading a business from the cloud shows one face, "Downloading your data" (sync.statusHydrating); its steps are not told apart';

const SYNC_MODE_HEADED = 'the choice of sync mode is headed by what it decides, "How this device syncs" (sync.modeTitle), and the status panel by "Cloud sync" (sync.title)';

const LIVE_MODE_CHOSEN = 'live sync is one of the three sync modes chosen in the cloud sync settings, each described as it is chosen (sync.modeRealtimeDesc); nothing asks to upgrade to it';


const MOBILE_UPDATE = 'the mobile update dialog (download and install a new app version), of a phone build this Linux program is not';

const ORDER_RECEIPT_FACE = 'the order detail shows the receipt itself, whose lines and totals carry the receipt\'s own texts (receipt.itemHeader, receipt.subtotalLabel, receipt.taxLabel, receipt.lineDiscountLabel, receipt.lineTaxLabel, receipt.itemDiscountsLabel, receipt.paidLabel, receipt.balanceDueLabel, receipt.paymentLabel, receipt.orderLabel), on screen as on paper';

const ORDER_STEPS = 'the order detail steps to the neighbouring receipts with its navigator\'s own buttons (orders.prevOrder, orders.nextOrder)';

const RECEIPTS_UNPAGED = 'the receipts page\'s table is virtualised over every receipt of the period, so it has no pages to number';

const RECEIPTS_NO_EXPORT = 'the receipts page exports nothing itself: its detailed report link opens the sales summary, whose report frame exports with reports.shell.exportCsv';

const ORDER_NO_SHARE = 'the order detail\'s buttons are delete, return, the buyer and print (common.print); a receipt leaves the counter on paper, so nothing shares it';

const ONE_CART_LABEL = 'with one cart the tab strip shows the cart\'s own label or pos.cart, with several each tab\'s title; no shorter name is needed';

const SHIFT_CLOSE_BUTTON = 'the shift is closed in its closing panel, whose button says settings.shift.closeShift, settings.shift.closeShiftShort or settings.shift.closeShiftOver by the difference counted';

const COUNTER_CARDS_VIRTUAL = 'the counter\'s product cards are virtualised over every listed item, so nothing loads more of them';

const COUNTER_PREPARING = 'the counter shows one spinner with pos.preparing until its items and the open shift are loaded; the product area is drawn only once they are in';

const COUNTER_CARD_MARKS = 'the counter\'s product cards carry the unit, tag, category, brand, stock, expiry and GST badges, no made-in-house mark; the stock page marks a manufactured item (featureIcons.manufactured)';

const PEEK_BATCH_LINES = 'the peek panel lists a batch-tracked item\'s batches one per line under its name and SKU, with no heading over them';

const SHIFT_OPEN_FAILURE = 'a shift that fails to open says the failure\'s own message, else pos.errorOpeningShift';

const SKU_PICKER_QUICK_ADD = 'a new SKU typed in the SKU picker opens the quick add, which asks for the price and adds to the cart with its own texts (pos.quickAdd.priceRequired, pos.quickAdd.addToCart); the SKU picker itself only picks';

const CHECKOUT_FAILURE = 'a checkout that fails without a message of its own says pos.checkoutUnexpectedError';

const SHIFT_HISTORY_RANGE = 'the shift history always covers a date range, so an empty one says settings.shift.noShiftsInRange';

const SHIFT_REFUND_ROWS = 'the closing panel tells refunds apart as they leave: cash refunds (settings.shift.cashRefunds) and refunds to account (settings.shift.refundsToAccount)';

const TABLE_ROW_CHECKBOX = 'the shared table labels its row check boxes with its own text (dataTable.selectRow)';

const NO_BARE_ERROR = 'no screen heads a failure with a bare "Error": each says what failed, else common.somethingWentWrong; the word stands only as the diagnostics log level (settings.diagnostics.levelError)';

const EXPORT_NAMED = 'every export button names what it exports (settings.backup.exportBtn, reports.shell.exportCsv), so none says a bare Export';

const LOAD_MORE_OWN = 'the lists that load in pages say it with their own texts (sales.loadMore, purchases.loadMore); the others are virtualised and hold every row';

const YES_NO_AUDIT = 'a true or false is said in words only in the audit log\'s detail line (settings.audit.fields.yes, settings.audit.fields.no); everywhere else it is a switch or a check box';

const OPTIONAL_OWN = 'an optional field says so in its own label (pos.notesOptional, settings.shift.optional)';

const UPDATED_OWN = 'the stock page\'s column says stocks.updated, and a saved change says what was saved in its own toast';

const BACKUP_COUNT_BADGES = 'the stored backups card counts its entries in its header badges (automatic /3, manual /3, labelled with settings.backup.storedCount); the restore screen lists the backups without a count';

const PHONE_VALIDITY = 'a phone longer than a phone number can be is refused as not valid (settings.license.invalidPhone): the phone rules have no length of their own';

const ORG_INVITE_CODES = 'the head-office login\'s invite codes make a branch\'s code with settings.organization.codeForBranch';

const TYPE_PICKER_OWN = 'the business model section picks the trade types with its own texts (businessModel.typesTitle, businessModel.typesSearch, businessModel.typesNoMatch) and its groups are chips named by the groups themselves';

const CLOUD_SYNC_OWN_SECTION = 'the backup panel speaks only of backups on this device and its folder; cloud sync is its own section (settings.tabs.cloudSync), whose status panel says when it last synced (sync.lastSynced)';

const NETWORK_CONNECTED_FOR = 'the network page says how long a device has been connected (settings.network.connectedFor); a branch last seen says its time with the shared common.minsAgo, common.hoursAgo, common.daysAgo and common.justNow';

const PAGE_TITLED_BY_NAV = 'this screen is a page of its own, titled by its navigation label (nav.audit, nav.network, nav.ai, nav.shifts, nav.account), not a section of the settings';

const INVOICE_TERMS_ROW = 'the printing panel keeps the receipt footer and the invoice terms in one card (settings.receipt.title), the terms labelled settings.receipt.invoiceTermsLabel; no card is headed Invoice';

const AUDIT_PARTY_NAMED = 'the audit log\'s detail line names an order\'s or invoice\'s customer and a purchase\'s supplier by name alone, first in the line; only its money and counts carry a label';

const ACCOUNT_SIGN_OUT = 'the account page\'s session card is headed settings.account.session and signs out with settings.account.logoutBtn';

const STAFF_PIN_LABELS = 'the staff dialog labels the PIN box of a person who signs in already with users.newPinEdit (left empty, the PIN stays), and users.setPin for one who had none';

const STAFF_SALARY_FIELDS = 'the staff dialog sets the salary with its amount and period boxes (users.salaryAmount, users.salaryPeriod) under no heading; the staff list\'s column says users.salary';

const ROLES_FROM_STORE = 'the roles tab draws its cards from the role store, which the app\'s layout loads before any page opens and reloads when roles change, so the tab has no loading state of its own';

const RESTORE_STEPS_OWN = 'each step of the restore screen goes on with its own button (restoreBackup.unlockCta, restoreBackup.restoreNow) or its option cards; none says a bare Continue';

const RIGHT_BAR_RECEIPT = 'the right bar\'s newest receipt is a button labelled with the receipt\'s number, a middle dot and the amount, the time below, so the receipt is named by its number';

const BUYER_AREA_BOX = 'the buyer sheet\'s area box is the region box of the customer form, with its placeholder (customers.regionPlaceholder)';

const SERIAL_STATUS_CHIPS = 'the units dialog filters by pressing a status chip and clears by pressing it again, so it has no All chip; the lookup page lists every status, each unit with its status badge';

const SERIAL_COUNTED_WHEN_CUT = 'the serial lookup counts its units only when it stops short (serial.truncated), and the status chips of the units dialog carry their counts alone';

const LIVE_STATUS_PHASE = 'the cloud sync status panel says a live connection with its phase label (sync.statusLive)';

const PRODUCTS_DIALOG_ITEM_FIELDS = 'the product dialog edits only a product\'s name, category and brand; an item\'s SKU, barcodes, prices, stock tracking and opening stock are entered in the item editor with its own texts (products.variant.skuPlaceholder, products.extraBarcodes.addPlaceholder, products.variant.priceTooLarge, products.variant.tooLarge, products.variant.trackStockQty, products.variant.trackStockQtyDesc, products.variant.initialStock, products.variant.initialStockRequired), and its stock and alert level in the stock dialog (stocks.adjust.currentStock, stocks.adjust.lowStockAlertAt)';

const PRODUCTS_LIST_FLAGS = 'the items list says whether an item is on sale or hidden by its flag icon (featureIcons.sellable, featureIcons.inactive) and switches it with products.hideFromPOS or products.showOnPOS';

const PRODUCTS_RENAME = 'a product is renamed in the product dialog (products.dialog.editTitle), opened by the edit button beside the product in the items list (products.editProduct); neither the list nor the item editor has a rename action of its own';

const PRODUCTS_LIST_BATCHES = 'the items list gives a batch item\'s batch count in its stock column (stocks.batchCount, stocks.batchCountPlural) and flags batch tracking with products.variant.trackBatches; it has no batches column';

const PRODUCTS_GENERATE_NAMED = 'the barcode labels dialog names its two ways of making barcodes by what they cover (products.barcodes.generateSelected, products.barcodes.generateAllMissing) and confirms with products.barcodes.generateAllConfirm';

const PRODUCTS_EDITOR_DATE = 'a batch row of the item editor takes its expiry in the shared date field labelled products.variant.expiryDate, which says its empty state and its clear button itself (common.dateRange.pickDay, common.clear)';

const PRODUCTS_BATCH_WHOLE = 'a batch quantity of the item editor that is not whole is refused with products.variant.batchWholeNumber, the one whole-number rule of the editor';

const PRODUCTS_STOCK_IN_DIALOG = 'the item editor does not show an existing item\'s stock: the stock dialog it opens does (stocks.adjust.currentStock), or the batch dialog for an item with batches (stocks.batches)';

const SALES_PURCHASES_NEXT_LINE = 'the editors\' help says it with its lines note (sales.help.nextLine, purchases.help.nextLine): Enter in any box of a line after the product starts the next line, not only in the quantity, and the item is on its line as soon as it is chosen';

const SALES_CUSTOMER_UNPAID = 'an invoice needs a customer only while it is not fully paid, and says so with sales.customerRequiredUnpaid';

const SALES_DELETE_SERVICE_TEXT = 'the delete-invoice dialog shows the service\'s own message, which for an invoice cancelled meanwhile is serviceErrors.invoiceAlreadyCancelled; the list offers no delete on a cancelled invoice';

const SALES_ADD_LINE = 'the invoice editor adds a line with sales.addItem; a product not in the catalogue is typed into a line\'s product box (sales.dialog.productPlaceholder) and said with sales.newProductHint';

const SALES_RETURNED_NOTICE = 'editing an invoice with returns shows one notice at every width: sales.edit.returnedWarning.title with its desc and a line per item (sales.edit.returnedWarning.line), turning into sales.edit.belowReturnedQty with sales.edit.returnedWarning.lineShort; it has no short form';


const SALES_RETURN_FOUND_BY_PICKER = 'the return dialog finds the invoice with its picker (sales.return.findInvoiceHint, sales.return.pickInvoice) and refuses a credit note\'s number with sales.editor.creditNoteNotInvoice and a number it cannot find with sales.return.invoiceNotFound';

const SALES_RETURN_LINES = 'the return dialog\'s table is headed Product, Price, Qty, Total (sales.productHeader, sales.dialog.price, sales.dialog.qty, sales.dialog.total), and each line\'s chips say what was sold and what is already back (returns.soldQty, returns.alreadyBack)';

const SALES_RETURN_CREATE = 'the return dialog is titled and submitted with sales.return.createReturn (sales.return.submitting while it runs), the words of the buttons that open it';

const SALES_RETURN_GIVING_BACK = 'the return dialog\'s footer says the amount given back with sales.editor.givingBack, the number of lines and their sum';

const SALES_ROW_STOCK = 'an invoice line speaks of its stock only when the quantity is over what it may take, with sales.onlyInStockPrefix and sales.inStockSuffix; the batch picker lists each batch with its quantity';

const SALES_LIST_ADDED = 'the invoice and return lists date their rows in their Added column (sales.added), with the time';

const SALES_PAYMENT_MODES = 'an invoice\'s payment is chosen as unpaid, partial or full (sales.dialog.unpaid, sales.dialog.partial, sales.dialog.full) with the amount as sales.dialog.amountPaid, and, when an advance covers part, sales.dialog.restPaidNow';

const SALES_PROMO_STRIP = 'an invoice line says its scheme in its promotion strip: the free quantity with sales.editor.free and the free item\'s name, or the scheme\'s name and its discount; the totals have no scheme lines of their own';

const SALES_TABLE_SEARCH = 'the invoice and return lists search through their table\'s own box (dataTable.search), over number and customer';

const PURCHASES_SOLD_NOTICE = 'editing a received purchase lists what was sold in one notice at every width: purchases.soldWarning.title with its desc and a line per item (purchases.soldWarning.line, purchases.soldWarning.lineShort); it has no short form';

const PURCHASES_SAVE_BUTTONS = 'the purchase editor saves with buttons that say how it saves (purchases.receiveAndStock, purchases.savePurchase for a bill kept as attachment only, purchases.draft.saveDraft, purchases.draft.saveAndReceive, purchases.edit.save)';

const PURCHASES_DATE_FIELD = 'a purchase has one date, in the field labelled purchases.purchaseDate: the shared date field, which says its empty state itself (common.dateRange.pickDay)';

const PURCHASES_SAVING = 'the purchase editor\'s save button says what it does while it runs (purchases.creating, purchases.savingAttachments), when editing as when adding';

const PURCHASES_EXPIRY_BOX = 'a purchase line\'s expiry is one box under purchases.expiryHeader that takes a date or the marker short or long, as purchases.help.expiryNote says; the short/long hint belongs to the batch dialog\'s class picker (stocks.expiryTypeHint)';

const PURCHASES_QTY_HEAD = 'the quantity column of a purchase is headed purchases.qtyHeader in the editor, the return dialog and the print';

const PURCHASES_TABS = '"/purchases" has two tabs, invoices and returns (purchases.tabs.invoices, purchases.tabs.returns); suppliers are a page of their own (nav.suppliers)';

const PURCHASES_PRICE_HEADS = 'the purchase editor heads its money columns by what they hold (purchases.costHeader, purchases.priceHeader, purchases.wsPriceHeader, purchases.totalHeader), and a line in an alternate unit labels its sale price purchases.unitPriceLabel';

const PARTY_ID_AND_DATE = 'a ledger row\'s number and time share one column, headed by the party\'s col.txnNoDate ("ID & Date")';

const PARTY_NOTE_FIELDS = 'the entry dialog\'s note field is labelled by the party\'s noteOptional text and the ledger\'s note column by its col.note';

const PARTY_SHOWN_COUNT = 'the ledger counts its rows after the party\'s showing text as the number shown, a slash and the total, not with "of"';

const PARTY_REFERENCE_HANDLED_BY = 'the entry dialog takes no typed reference: the user picked under payments.entry.handledBy is stored as the row\'s reference, shown in the ledger\'s col.reference column, and the note\'s placeholder is payments.referencePlaceholder';

const PARTY_PRINT = 'a party\'s ledger is printed with payments.printLedger, the text of both desks, and its preview prints with the report frame\'s own button (reports.shell.print)';

const PARTY_FEED_LATEST = 'the feed of both desks says it with payments.showingLatest and the count; one text serves both';

const PARTY_LEDGER_WHOLE = 'a party\'s ledger loads all its rows and narrows them by date and search; it pages nothing, so there is nothing more to view';

const PARTY_SHARED_LABELS = 'both desks and ledgers name a row\'s type, method and adjustment reason with one set of texts (customers.typePayment and the other types, customers.methodCash, customers.methodCard, customers.methodEwallet, customers.reasonPaymentCorrection and the other reasons), the same words for a supplier in every language';

const EXCHANGE_CANCEL_REASON = 'a cancelled exchange\'s detail and print give the reason after exchanges.cancel.reason and a colon, under the cancelled mark';

const EXCHANGE_CURRENT_BALANCE = 'the exchange form shows the chosen party\'s balance as exchanges.form.currentBalance, and each party of its picker with the amount and credit or advance';

const EXCHANGE_ACCOUNT_LABEL = 'the exchange\'s money account is chosen with the account pickers, labelled by the money\'s direction with their own texts (accounts.picker.receivedInto, accounts.picker.paidFrom)';

const EXCHANGE_ONE_BOX = 'an exchange line finds its item by name, SKU or barcode in one box (exchanges.form.productPlaceholder); it has no SKU box';

const EXCHANGE_LEDGER_NOTES = 'an exchange\'s ledger rows say what they are by the notes they are posted with (goods given, goods received, the money, each with the exchange\'s number) under their type\'s label';

const EXPENSES_REPORT_FRAME = 'the expenses report opens in the reports\' print preview, whose frame gives the day count and prints with its own texts (reports.shell.day, reports.shell.days, reports.shell.print)';

const EXPENSES_RANGE = 'the expenses page\'s range is the shared date-range control, whose presets say it (common.dateRange.thisMonth)';

const REPORTS_PRODUCT_FILTERS = 'the reports filter products several at a time (reports.filters.byProducts) or by product or SKU (reports.filters.byProductSku); none picks one product alone';

const REPORTS_STAFF_FILTER = 'the staff performance report filters its staff with its own text (reports.staffPerformance.filterByStaff), and the transactions report by who recorded a row (reports.transactions.colRecordedBy)';

const REPORTS_BRAND_FILTER = 'every brand filter of the reports is labelled reports.filters.byBrand';

const REPORTS_SPECIAL_READY = 'every export of the special reports page is built and offered once a brand is chosen; none is shown as coming later';

const RETURNS_ADD_BY_PICKER = 'a return without a bill adds its lines by picking items in its search box (returns.addItemPlaceholder); picking one again adds one more, so no button adds an item';

const RETURNS_WITHOUT_RECEIPT = 'the counter\'s return switches to a return without a bill with the button returns.withoutReceipt, in the same words';

export const KEPT_UNUSED_TEXTS: Kept = [
  ...because(SCHEME_LINE_WORDS, [
    'catalog.promotions.giftDetail',
    'catalog.promotions.discountDetail',
  ]),
  ...because(UNIT_SELECT, [
    'recipes.searchUnit',
  ]),
  ...because(TABLE_LOADING, [
    'recipes.loading',
    'productions.loading',
  ]),
  ...because(SHARED_DATE, [
    'recipes.pickDate',
    'stocks.pickDate',
    'buyer.pickDate',
    'products.variant.pickDate',
  ]),
  ...because(DESK_WORDS, [
    'customers.addEntry',
    'customers.addTransaction',
    'customers.newTransaction',
    'customers.printLedger',
    'suppliers.addEntry',
    'suppliers.addTransaction',
    'suppliers.newTransaction',
    'suppliers.printLedger',
    'suppliers.searchLedger',
  ]),
  ['updates.errorNetwork', NETWORK_AS_OFFLINE],
  ['accounts.col.detail', STATEMENT_LINES],
  ['common.forward', NO_FORWARD],
  ['common.or', NO_BARE_OR],
  ['common.reload', CRASH_RELOAD],
  ['common.toggleTheme', THEME_IN_SETTINGS],
  ...because(INVOICE_STANDING, [
    'customers.bill',
    'customers.billCancelled',
    'customers.billNow',
  ]),
  ['customers.correctDescription', CORRECT_IN_PLACE],
  ...because(PARTY_NOTES_KEPT, [
    'customers.notesLabel',
    'customers.notesPlaceholder',
    'suppliers.notesLabel',
  ]),
  ['customers.report.previewTitle', REPORT_FRAME],
  ['customers.report.title', LEDGER_REPORT_TITLE],
  ['exchanges.detail.evenTrade', EXCHANGE_EVEN],
  ['exchanges.errors.serialized', EXCHANGE_SERIALS],
  ['exchanges.form.skuRequired', EXCHANGE_ITEMS_ONLY],
  ['expenses.dateQuick.weekAgo', EXPENSE_QUICK_DAYS],
  ...because(REPORT_FRAME, [
    'expenses.report.generated',
    'expenses.report.previewTitle',
  ]),
  ['layout.serverLost', LAN_RECONNECTING],
  ['mediaUploader.maxFilesSuffix', BILL_FILES_UNLIMITED],
  ['mediaUploader.uploadFailed', BILL_FILES_WITH_SAVE],
  ...because(ORDER_REFUND, [
    'orders.failedToRefund',
    'orders.refundOrder',
    'orders.refundOrderDesc',
    'orders.refundReasonPlaceholder',
  ]),
  ...because(RECEIPTS_NOT_ANALYSIS, [
    'orders.brandsWithSales',
    'orders.byBrand',
    'orders.categoriesWithSales',
    'orders.dailySettlement',
    'orders.itemsSold',
    'orders.netOfRefunds',
    'orders.noBrandData',
    'orders.noCategoryData',
    'orders.noProductData',
    'orders.noProductSales',
    'orders.noSettlement',
    'orders.noSettlementForDate',
    'orders.rank2nd',
    'orders.rank3rd',
    'orders.rankTopSeller',
    'orders.settlement',
    'orders.topSelling',
    'orders.totalOrders',
    'orders.uniqueProducts',
  ]),
  ['orders.defaultReasonFromReports', VOID_NOT_FROM_REPORTS],
  ...because(STANDING_SAYS, [
    'payments.outstandingBalance',
    'payments.outstandingPayable',
  ]),
  ['pos.notesPlaceholderHint', SHIFT_NOTES_SHOWN],
  ['pos.quickAdd.serializedHint', QUICK_ADD_SERIALS],
  ...because(LABELS_GENERATE_TOGETHER, [
    'products.barcodes.couldntGenerateOne',
    'products.barcodes.generateBarcode',
    'products.variant.autoGenerateBarcode',
  ]),
  ['products.barcodes.showingFirst', LABELS_LIST_WHOLE],
  ...because(PRODUCT_MADE_WITH_ITEM, [
    'products.dialog.addDesc',
    'products.dialog.addTitle',
  ]),
  ['products.dialog.costMax', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.dialog.initialQtyRequired', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.dialog.priceMax', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.hidden', PRODUCTS_LIST_FLAGS],
  ['products.renameProduct', PRODUCTS_RENAME],
  ['products.variant.renameProduct', PRODUCTS_RENAME],
  ['products.variant.renameError', PRODUCT_SAVE_FAILURE],
  ['products.variant.barcodeDuplicate', BARCODE_WHOLE_CATALOGUE],
  ['products.variant.containerDetected', UNIT_SUGGESTION_FACTOR],
  ...because(BATCHES_FROM_EDITOR, [
    'products.variant.editExpiryHint',
    'products.variant.manageBatchesHint',
  ]),
  ['products.variant.fractionalDesc', FRACTIONAL_HINTS],
  ...because(BASE_UNIT_ALWAYS, [
    'products.variant.noUnit',
    'products.variant.unitPlaceholder',
  ]),
  ['products.variant.options', EDITOR_SECTIONS],
  ...because(PURCHASE_BATCH_LINES, [
    'purchases.addBatches',
    'purchases.batchesCount',
    'purchases.editingBatch',
    'purchases.perBatch',
    'purchases.updateBatch',
  ]),
  ...because(PURCHASE_NO_CAPTIONS, [
    'purchases.lineItems',
    'purchases.summary',
  ]),
  ['purchases.minQty', PURCHASE_PART_QTY],
  ['purchases.supplierOptional', PURCHASE_SUPPLIER_NEEDED],
  ...because(RECEIPT_WHOLE, [
    'receipt.moreItem',
    'receipt.moreItems',
    'receipt.showLess',
    'receipt.showMorePrefix',
  ]),
  ['recycleBin.help.documentsNote', BIN_LISTS_DOCUMENTS],
  ['reports.filters.noStatuses', REPORT_STATUSES_FIXED],
  ['reports.shell.generated', REPORT_GENERATED_AT],
  ['reports.trend.vs', REPORT_COMPARED_WITH],
  ['rightbar.recents', RIGHT_BAR_DOCUMENTS],
  ['serial.recent', SERIALS_NEWEST_FIRST],
  ['splash.allRightsReserved', SPLASH_PLAIN],
  ['stocks.adjust.directStock', MAIN_ROW_LABEL],
  ['suppliers.correctDescription', CORRECT_IN_PLACE],
  ['suppliers.failedToCreateTransaction', ENTRY_SAVE_FAILURE],
  ['suppliers.notesPlaceholder', PARTY_NOTES_KEPT],
  ...because(SUPPLIER_NO_REGION, [
    'suppliers.newRegionHint',
    'suppliers.regionCol',
    'suppliers.regionLabel',
    'suppliers.regionPlaceholder',
  ]),
  ['suppliers.report.previewTitle', REPORT_FRAME],
  ['suppliers.report.title', LEDGER_REPORT_TITLE],
  ...because(HYDRATING_ONE_FACE, [
    'sync.hydratePhaseChecking',
    'sync.hydratePhaseStaging',
  ]),
  ['sync.modeLabel', SYNC_MODE_HEADED],
  ...because(LIVE_MODE_CHOSEN, [
    'sync.upgradeRealtimeCta',
    'sync.upgradeRealtimeDesc',
    'sync.upgradeRealtimeTitle',
  ]),
  ['taxation.extraTaxFallback', EXTRA_TAX_NAME],
  ...because(MOBILE_UPDATE, [
    'updates.dataSafeNote',
    'updates.downloadInstall',
    'updates.downloadSize',
    'updates.errorInstallerFailed',
    'updates.installNow',
    'updates.keepAppOpen',
    'updates.mobileDesc',
    'updates.mobileTitle',
    'updates.newVersion',
  ]),
  ...because(STAFF_NOT_USERS, [
    'users.addUser',
    'users.editUser',
    'users.newUserDesc',
  ]),
  ['users.emailHint', STAFF_EMAIL],
  ...because(NO_CLOUD_BACKUPS, [
    'serviceErrors.backupUploadFailed',
    'settings.backup.cloudBackups',
    'settings.backup.noRemote',
    'settings.backup.uploadCloud',
    'settings.backup.uploadSuccess',
    'settings.backup.viewCloud',
  ]),
  ...because(QUICK_FIELDS, [
    'settings.features.quickFieldSerialized',
    'settings.features.quickFieldSerializedDesc',
  ]),
  ['settings.license.businessTypeRequired', BUSINESS_TYPE_OPTIONAL],
  ...because(PROFILE_DASH, [
    'settings.license.noAddress',
    'settings.license.noIban',
  ]),
  ['settings.shift.lastCount', SHIFT_EXPECTED],
  ['sales.help.removeLine', SALES_REMOVE_LINE],
  ['sales.help.enterNote', SALES_PURCHASES_NEXT_LINE],
  ['sales.customerRequired', SALES_CUSTOMER_UNPAID],
  ['sales.deleteInvoice.alreadyCancelled', SALES_DELETE_SERVICE_TEXT],
  ['sales.dialog.addProduct', SALES_ADD_LINE],
  ['sales.edit.returnedWarning.shortDesc', SALES_RETURNED_NOTICE],
  ['sales.edit.returnedWarning.shortTitle', SALES_RETURNED_NOTICE],
  ['sales.return.notAnInvoice', SALES_RETURN_FOUND_BY_PICKER],
  ['sales.return.returnQty', SALES_RETURN_LINES],
  ['sales.return.returnedQty', SALES_RETURN_LINES],
  ['sales.return.submit', SALES_RETURN_CREATE],
  ['sales.return.title', SALES_RETURN_CREATE],
  ['sales.return.totalReturn', SALES_RETURN_GIVING_BACK],
  ['purchases.skuAlreadySelected', PURCHASE_SAME_ITEM],
  ['purchases.soldWarning.shortTitle', PURCHASES_SOLD_NOTICE],
  ['purchases.soldWarning.shortDesc', PURCHASES_SOLD_NOTICE],
  ['purchases.help.enterNote', SALES_PURCHASES_NEXT_LINE],
  ['purchases.createPurchase', PURCHASES_SAVE_BUTTONS],
  ['customers.balanceLabel', STANDING_SAYS],
  ['customers.col.date', PARTY_ID_AND_DATE],
  ['customers.loading', TABLE_LOADING],
  ['customers.noteLabel', PARTY_NOTE_FIELDS],
  ['customers.of', PARTY_SHOWN_COUNT],
  ['customers.refPlaceholder', PARTY_REFERENCE_HANDLED_BY],
  ['customers.referenceLabel', PARTY_REFERENCE_HANDLED_BY],
  ['customers.report.print', PARTY_PRINT],
  ['customers.showingLatest', PARTY_FEED_LATEST],
  ['customers.viewMore', PARTY_LEDGER_WHOLE],
  ['exchanges.detail.cancelReason', EXCHANGE_CANCEL_REASON],
  ['exchanges.form.balance', EXCHANGE_CURRENT_BALANCE],
  ['exchanges.form.paidFrom', EXCHANGE_ACCOUNT_LABEL],
  ['exchanges.form.skuPlaceholder', EXCHANGE_ONE_BOX],
  ['exchanges.ledger.label', EXCHANGE_LEDGER_NOTES],
  ['expenses.report.day', EXPENSES_REPORT_FRAME],
  ['expenses.report.days', EXPENSES_REPORT_FRAME],
  ['expenses.report.print', EXPENSES_REPORT_FRAME],
  ['expenses.thisMonth', EXPENSES_RANGE],
  ['pos.payment.change', PAYMENT_NO_CHANGE],
  ['products.barcodes.generateBarcodes', PRODUCTS_GENERATE_NAMED],
  ['products.batches', PRODUCTS_LIST_BATCHES],
  ['products.dialog.barcodePlaceholder', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.dialog.currentStock', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.dialog.initialStock', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.dialog.lowStockAlert', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.dialog.skuPlaceholder', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.dialog.trackQty', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.dialog.trackQtyDesc', PRODUCTS_DIALOG_ITEM_FIELDS],
  ['products.sellable', PRODUCTS_LIST_FLAGS],
  ['products.variant.clearDate', PRODUCTS_EDITOR_DATE],
  ['products.variant.currentStock', PRODUCTS_STOCK_IN_DIALOG],
  ['products.variant.expiryPlaceholder', PRODUCTS_EDITOR_DATE],
  ['products.variant.mustBeWhole', PRODUCTS_BATCH_WHOLE],
  ['purchases.addBatchEntry', PURCHASE_BATCH_LINES],
  ['purchases.batchesDialogTitle', PURCHASE_BATCH_LINES],
  ['purchases.date', PURCHASES_DATE_FIELD],
  ['purchases.edit.saving', PURCHASES_SAVING],
  ['purchases.expiryTypeHint', PURCHASES_EXPIRY_BOX],
  ['purchases.purchaseDateHeader', PURCHASES_DATE_FIELD],
  ['purchases.purchaseDatePlaceholder', PURCHASES_DATE_FIELD],
  ['purchases.qtyNew', PURCHASES_QTY_HEAD],
  ['purchases.tabs.suppliers', PURCHASES_TABS],
  ['purchases.unitPriceHeader', PURCHASES_PRICE_HEADS],
  ['reports.filters.byProduct', REPORTS_PRODUCT_FILTERS],
  ['reports.filters.byStaff', REPORTS_STAFF_FILTER],
  ['reports.filters.filterByBrand', REPORTS_BRAND_FILTER],
  ['reports.specialReports.soon', REPORTS_SPECIAL_READY],
  ['returns.addItem', RETURNS_ADD_BY_PICKER],
  ['returns.noReceiptMode', RETURNS_WITHOUT_RECEIPT],
  ['sales.availableLabel', SALES_ROW_STOCK],
  ['sales.date', SALES_LIST_ADDED],
  ['sales.dialog.paidNow', SALES_PAYMENT_MODES],
  ['sales.promoFreeGoods', SALES_PROMO_STRIP],
  ['sales.promoItemDiscounts', SALES_PROMO_STRIP],
  ['sales.return.originalQty', SALES_RETURN_LINES],
  ['sales.return.refInvoice', SALES_RETURN_FOUND_BY_PICKER],
  ['sales.searchPlaceholder', SALES_TABLE_SEARCH],
  ['suppliers.balanceLabel', STANDING_SAYS],
  ['suppliers.col.date', PARTY_ID_AND_DATE],
  ['suppliers.loading', TABLE_LOADING],
  ['suppliers.methodCard', PARTY_SHARED_LABELS],
  ['suppliers.methodCash', PARTY_SHARED_LABELS],
  ['suppliers.methodEwallet', PARTY_SHARED_LABELS],
  ['suppliers.noteLabel', PARTY_NOTE_FIELDS],
  ['suppliers.of', PARTY_SHOWN_COUNT],
  ['suppliers.reasonDiscount', PARTY_SHARED_LABELS],
  ['suppliers.reasonOpeningBalance', PARTY_SHARED_LABELS],
  ['suppliers.reasonOther', PARTY_SHARED_LABELS],
  ['suppliers.reasonPaymentCorrection', PARTY_SHARED_LABELS],
  ['suppliers.reasonWriteOff', PARTY_SHARED_LABELS],
  ['suppliers.refPlaceholder', PARTY_REFERENCE_HANDLED_BY],
  ['suppliers.referenceLabel', PARTY_REFERENCE_HANDLED_BY],
  ['suppliers.report.print', PARTY_PRINT],
  ['suppliers.showingLatest', PARTY_FEED_LATEST],
  ['suppliers.typeCreditAdjustment', PARTY_SHARED_LABELS],
  ['suppliers.typeCreditNote', PARTY_SHARED_LABELS],
  ['suppliers.typeDebitAdjustment', PARTY_SHARED_LABELS],
  ['suppliers.typeInvoice', PARTY_SHARED_LABELS],
  ['suppliers.typeLabel', PARTY_SHARED_LABELS],
  ['suppliers.typePayment', PARTY_SHARED_LABELS],
  ...because(ORDER_RECEIPT_FACE, [
    'orders.item',
    'orders.itemDiscounts',
    'orders.lineDiscountLabel',
    'orders.lineTaxLabel',
    'orders.paid',
    'orders.balanceDue',
    'orders.payment',
    'orders.paymentMethod',
    'orders.subtotal',
    'orders.tax',
    'orders.orderLabel',
  ]),
  ...because(ORDER_STEPS, [
    'orders.next',
    'orders.previous',
  ]),
  ...because(RECEIPTS_UNPAGED, [
    'orders.of',
    'orders.page',
  ]),
  ['orders.exportCsv', RECEIPTS_NO_EXPORT],
  ['orders.share', ORDER_NO_SHARE],
  ...because(RECEIPTS_NOT_ANALYSIS, [
    'orders.avgOrderValue',
    'orders.byCategory',
    'orders.noBrand',
    'orders.noBrandLabel',
    'orders.noCategory',
    'orders.topProducts',
    'orders.totalNetRevenue',
    'orders.units',
    'orders.sold',
  ]),
  ['orders.confirmRefund', ORDER_REFUND],
  ['pos.carts.short', ONE_CART_LABEL],
  ['pos.closeShift', SHIFT_CLOSE_BUTTON],
  ['pos.loadMore', COUNTER_CARDS_VIRTUAL],
  ['pos.loadingProducts', COUNTER_PREPARING],
  ['pos.manufactured', COUNTER_CARD_MARKS],
  ['pos.peek.batches', PEEK_BATCH_LINES],
  ['pos.shiftError', SHIFT_OPEN_FAILURE],
  ...because(SKU_PICKER_QUICK_ADD, [
    'pos.skuPicker.addToCart',
    'pos.skuPicker.priceRequired',
  ]),
  ['pos.unexpectedCheckoutError', CHECKOUT_FAILURE],
  ['settings.shift.noRecentShifts', SHIFT_HISTORY_RANGE],
  ['settings.shift.refunds', SHIFT_REFUND_ROWS],
  ['common.selectRow', TABLE_ROW_CHECKBOX],
  ['common.error', NO_BARE_ERROR],
  ['common.export', EXPORT_NAMED],
  ['common.loadMore', LOAD_MORE_OWN],
  ...because(YES_NO_AUDIT, [
    'common.yes',
    'common.no',
  ]),
  ['common.optional', OPTIONAL_OWN],
  ['common.updated', UPDATED_OWN],
  ['mediaUploader.retry', BILL_FILES_WITH_SAVE],
  ['settings.backup.foundCount', BACKUP_COUNT_BADGES],
  ['settings.license.phoneTooLong', PHONE_VALIDITY],
  ['settings.organization.inviteBranch', ORG_INVITE_CODES],
  ...because(TYPE_PICKER_OWN, [
    'settings.license.businessTypes',
    'settings.license.category',
    'settings.license.noTypeMatches',
    'settings.license.searchTypes',
  ]),
  ...because(CLOUD_SYNC_OWN_SECTION, [
    'settings.backup.cloudSync',
    'settings.backup.lastSync',
  ]),
  ...because(NETWORK_CONNECTED_FOR, [
    'settings.network.daysAgo',
    'settings.network.hoursAgo',
    'settings.network.justNow',
    'settings.network.minsAgo',
  ]),
  ...because(PAGE_TITLED_BY_NAV, [
    'settings.audit.title',
    'settings.network.title',
    'settings.tabs.account',
    'settings.tabs.ai',
    'settings.tabs.audit',
    'settings.tabs.network',
    'settings.tabs.shift',
  ]),
  ['settings.receipt.invoiceTitle', INVOICE_TERMS_ROW],
  ...because(AUDIT_PARTY_NAMED, [
    'settings.audit.fields.customer',
    'settings.audit.fields.supplier',
  ]),
  ['settings.account.logout', ACCOUNT_SIGN_OUT],
  ['users.changePin', STAFF_PIN_LABELS],
  ['users.joinedOnPlaceholder', SHARED_DATE],
  ['users.salarySection', STAFF_SALARY_FIELDS],
  ['roles.loading', ROLES_FROM_STORE],
  ['regions.loading', TABLE_LOADING],
  ['restoreBackup.continue', RESTORE_STEPS_OWN],
  ['rightbar.receiptTitle', RIGHT_BAR_RECEIPT],
  ['buyer.fields.regionPlaceholder', BUYER_AREA_BOX],
  ...because(STATEMENT_LINES, [
    'accounts.col.date',
    'accounts.col.running',
  ]),
  ['serial.allStatuses', SERIAL_STATUS_CHIPS],
  ['serial.units', SERIAL_COUNTED_WHEN_CUT],
  ['sync.hydratePhaseDownloading', HYDRATING_ONE_FACE],
  ['sync.liveNow', LIVE_STATUS_PHASE],
  ['settings.backup.restoreForeignLocked', 'a backup file locked with another key is now opened with its key typed in the key box; the text stays in the catalogue its four languages are kept by'],
  ['common.gteZero', 'every box that takes money reads it by the one money rule, which says a negative amount with the item editor\'s own words (products.variant.cannotBeNegative and the rest); no other box says it'],
];
