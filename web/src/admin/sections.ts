/**
 * The settings sections and every single setting the settings search can
 * find. One registry serves the settings index, the section pages and the
 * two-pane settings dialog, so a section is listed, reachable and searched
 * under the same rules everywhere.
 *
 * Visibility is a pure function of the inputs in `SectionContext`: who is
 * signed in (the `manage_settings` permission), which capabilities are on,
 * whether the device's own workspace is active, whether the business has an
 * online database, and whether this is a development build.
 */
import type { MessageKey } from '../messages/types';
import { MATCH_FLOOR, MATCH_GRADES, prepareQuery, scoreFields } from '../ui/match/textMatch';

export type SectionValue =
  | 'appearance'
  | 'features'
  | 'notifications'
  | 'printing'
  | 'profile'
  | 'business-details'
  | 'business-model'
  | 'special-reports'
  | 'backup'
  | 'cloud-sync'
  | 'devices'
  | 'organization'
  | 'developer'
  | 'whats-new';

export interface SettingsSection {
  value: SectionValue;
  label: MessageKey;
  description: MessageKey;
  /** "all": everyone who may open Settings; "manage": only users with `manage_settings`. */
  audience: 'all' | 'manage';
  /** Reachable by link only, not listed. */
  hidden?: boolean;
  capability?: string;
  ownWorkspaceOnly?: boolean;
  needsOnlineDatabase?: boolean;
  developmentOnly?: boolean;
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = Object.freeze([
  { value: 'appearance', label: 'settings.tabs.looks', description: 'settings.sectionDesc.appearance', audience: 'all' },
  { value: 'features', label: 'settings.tabs.features', description: 'settings.sectionDesc.features', audience: 'manage' },
  { value: 'notifications', label: 'settings.tabs.notifications', description: 'settings.sectionDesc.notifications', audience: 'manage' },
  { value: 'printing', label: 'settings.tabs.print', description: 'settings.sectionDesc.printing', audience: 'all' },
  { value: 'profile', label: 'settings.tabs.profile', description: 'settings.sectionDesc.profile', audience: 'manage' },
  {
    value: 'business-details',
    label: 'settings.tabs.businessDetails',
    description: 'settings.license.editDesc',
    audience: 'manage',
    hidden: true,
  },
  {
    value: 'business-model',
    label: 'settings.tabs.businessModel',
    description: 'settings.sectionDesc.businessModel',
    audience: 'manage',
    hidden: true,
  },
  {
    value: 'special-reports',
    label: 'settings.tabs.specialReports',
    description: 'settings.sectionDesc.specialReports',
    audience: 'manage',
    capability: 'distributor_exports',
  },
  { value: 'backup', label: 'settings.tabs.backup', description: 'settings.sectionDesc.backup', audience: 'manage', ownWorkspaceOnly: true },
  { value: 'cloud-sync', label: 'settings.tabs.cloudSync', description: 'settings.sectionDesc.cloudSync', audience: 'manage' },
  {
    value: 'devices',
    label: 'settings.tabs.devices',
    description: 'settings.sectionDesc.devices',
    audience: 'manage',
    needsOnlineDatabase: true,
  },
  {
    value: 'organization',
    label: 'settings.tabs.organization',
    description: 'settings.sectionDesc.organization',
    audience: 'manage',
    needsOnlineDatabase: true,
  },
  { value: 'developer', label: 'settings.tabs.dev', description: 'settings.sectionDesc.developer', audience: 'manage', developmentOnly: true },
  { value: 'whats-new', label: 'settings.whatsNew.title', description: 'settings.whatsNew.desc', audience: 'all' },
] satisfies SettingsSection[]);

export interface SectionContext {
  canManageSettings: boolean;
  isCapabilityEnabled: (capability: string) => boolean;
  ownWorkspace: boolean;
  hasOnlineDatabase: boolean;
  developmentBuild: boolean;
}

export function isSectionVisible(section: SettingsSection, ctx: SectionContext): boolean {
  if (section.audience === 'manage' && !ctx.canManageSettings) return false;
  if (section.capability && !ctx.isCapabilityEnabled(section.capability)) return false;
  if (section.ownWorkspaceOnly && !ctx.ownWorkspace) return false;
  if (section.needsOnlineDatabase && !ctx.hasOnlineDatabase) return false;
  if (section.developmentOnly && !ctx.developmentBuild) return false;
  return true;
}

/** The visible sections, hidden ones included (a section page may be opened by link). */
export function visibleSections(ctx: SectionContext): SettingsSection[] {
  return SETTINGS_SECTIONS.filter((s) => isSectionVisible(s, ctx));
}

/** The visible sections that are listed in the index and the dialog. */
export function listedSections(ctx: SectionContext): SettingsSection[] {
  return visibleSections(ctx).filter((s) => !s.hidden);
}

/** A single setting for the search: its label is the label on its panel. */
export interface SettingsSearchItem {
  section: SectionValue;
  label: MessageKey;
  description?: MessageKey;
  /** Extra words, in any language, that find the setting without being shown. */
  keywords?: string;
}

const item = (section: SectionValue, label: MessageKey, description?: MessageKey, keywords?: string): SettingsSearchItem => ({
  section,
  label,
  ...(description ? { description } : {}),
  ...(keywords ? { keywords } : {}),
});

export const SETTINGS_SEARCH_ITEMS: readonly SettingsSearchItem[] = Object.freeze([
  // appearance
  item('appearance', 'settings.appearance.startScreen', 'settings.appearance.startScreenDesc'),
  item('appearance', 'settings.appearance.colorTheme', 'settings.appearance.colorThemeDesc', 'dark light night mode'),
  item('appearance', 'settings.appearance.accentColor', 'settings.appearance.accentColorDesc'),
  item('appearance', 'settings.appearance.neutralColor', 'settings.appearance.neutralColorDesc'),
  item('appearance', 'settings.appearance.cornerStyle', 'settings.appearance.cornerStyleDesc'),
  item('appearance', 'settings.appearance.fontSize', 'settings.appearance.fontSizeDesc', 'bigger smaller text zoom'),
  item('appearance', 'settings.appearance.fontSans', 'settings.appearance.fontSansDesc'),
  item('appearance', 'settings.appearance.fontArabic', 'settings.appearance.fontArabicDesc'),
  item('appearance', 'settings.appearance.fontMono', 'settings.appearance.fontMonoDesc'),
  item('appearance', 'settings.appearance.language', 'settings.appearance.languageDesc', 'urdu arabic english zaban'),
  item('appearance', 'settings.appearance.textFormat', 'settings.appearance.textFormatDesc'),
  // features
  item('features', 'settings.posBehaviour.autoPrint', 'settings.posBehaviour.autoPrintDesc'),
  item('features', 'settings.posBehaviour.taxRate', 'settings.posBehaviour.taxRateDesc'),
  item('features', 'settings.posBehaviour.currency', 'settings.posBehaviour.currencyDesc'),
  item('features', 'settings.posBehaviour.batchFulfillment', 'settings.posBehaviour.batchFulfillmentDesc'),
  item('features', 'settings.posBehaviour.cartPriceEditable', 'settings.posBehaviour.cartPriceEditableDesc'),
  item('features', 'settings.posBehaviour.cartDiscountMode', 'settings.posBehaviour.cartDiscountModeDesc'),
  item('features', 'settings.features.gst', 'settings.features.gstDesc', 'sales tax gst'),
  item('features', 'settings.features.gstMode', 'settings.features.gstModeDesc'),
  item('features', 'settings.features.gstValueType', 'settings.features.gstValueTypeDesc'),
  item('features', 'settings.features.taxation', 'settings.features.taxationDesc', 'ntn strn filer advance withholding fbr'),
  item('features', 'settings.features.taxationExtraTax', 'settings.features.taxationExtraTaxDesc'),
  item('features', 'settings.features.taxationFilerRate', 'settings.features.taxationFilerRateDesc'),
  item('features', 'settings.features.taxationNonFilerRate', 'settings.features.taxationNonFilerRateDesc'),
  item('features', 'settings.features.taxationExtraTaxLabel', 'settings.features.taxationExtraTaxLabelDesc'),
  item('features', 'settings.features.serializedInventory', 'settings.features.serializedInventoryDesc'),
  item('features', 'settings.features.serializedWarrantyMonths', 'settings.features.serializedWarrantyMonthsDesc'),
  item('features', 'settings.features.buyerRequireForSerialized', 'settings.features.buyerRequireForSerializedDesc'),
  item('features', 'settings.features.controlledItems', 'settings.features.controlledItemsDesc', 'narcotic prescription drug register drap'),
  item('features', 'settings.features.buyerDetails', 'settings.features.buyerDetailsDesc', 'patient walk-in cnic id warranty name'),
  item('features', 'settings.features.buyerRequired', 'settings.features.buyerRequiredDesc'),
  item('features', 'settings.features.buyerMaskId', 'settings.features.buyerMaskIdDesc'),
  item('features', 'settings.features.tradeDiscounts', 'settings.features.tradeDiscountsDesc'),
  item('features', 'settings.features.tradeNormalPct', 'settings.features.tradeNormalPctDesc'),
  item('features', 'settings.features.tradeGstPct', 'settings.features.tradeGstPctDesc'),
  item('features', 'settings.features.productPeek', 'settings.features.productPeekDesc'),
  item('features', 'settings.features.lastPrice', 'settings.features.lastPriceDesc', 'previous rate customer supplier price cost history'),
  item('features', 'settings.features.lastPriceSales', 'settings.features.lastPriceSalesDesc', 'customer rate net invoice'),
  item('features', 'settings.features.lastPricePurchases', 'settings.features.lastPricePurchasesDesc', 'supplier cost up down purchase'),
  item('features', 'settings.features.lastPriceDays', 'settings.features.lastPriceDaysDesc'),
  item('features', 'settings.features.cashCounter', 'settings.features.cashCounterDesc', 'denomination notes change rupees'),
  item('features', 'settings.features.batchTracking', 'settings.features.batchTrackingDesc', 'lot number batch expiry'),
  item('features', 'settings.features.batchQuickAccess', 'settings.features.batchQuickAccessDesc'),
  item('features', 'settings.features.expiryWarnings', 'settings.features.expiryWarningsDesc'),
  item('features', 'settings.features.expiryWarnDays', 'settings.features.expiryWarnDaysDesc'),
  item('features', 'settings.features.expiryCriticalDays', 'settings.features.expiryCriticalDaysDesc'),
  item('features', 'settings.features.quantityInput', 'settings.features.quantityInputDesc'),
  item('features', 'settings.features.quantityStepButtons', 'settings.features.quantityStepButtonsDesc'),
  item('features', 'settings.features.quickCreateFields', 'settings.features.quickCreateFieldsDesc'),
  item('features', 'settings.features.quickFieldUnit', 'settings.features.quickFieldUnitDesc'),
  item('features', 'settings.features.auditTrail.title', 'settings.features.auditTrail.desc'),
  item('features', 'settings.features.auditTrail.retention', 'settings.features.auditTrail.retentionDesc'),
  item('features', 'settings.features.auditTrail.maxEvents', 'settings.features.auditTrail.maxEventsDesc'),
  // notifications
  item('notifications', 'settings.notifications.lowStock', 'settings.notifications.lowStockDesc'),
  item('notifications', 'settings.notifications.expiry', 'settings.notifications.expiryDesc'),
  item('notifications', 'settings.notifications.receivables', 'settings.notifications.receivablesDesc', 'udhaar katah dues credit owe'),
  item('notifications', 'settings.notifications.unpaidDays', 'settings.notifications.unpaidDaysDesc'),
  item('notifications', 'settings.notifications.salaryDue', 'settings.notifications.salaryDueDesc'),
  item('notifications', 'settings.notifications.sound', 'settings.notifications.soundDesc'),
  // printing
  item('printing', 'settings.printing.kioskMode', 'settings.printing.kioskDesc', 'kiosk silent direct printing dialog'),
  item('printing', 'settings.printing.paperWidth', 'settings.printing.paperWidthDesc', 'a4 sheet roll thermal width 58mm 80mm'),
  item(
    'printing',
    'settings.printing.inkSection',
    'settings.printing.inkDesc',
    'faint light lines borders invisible not printing toner laser darker bold contrast',
  ),
  item('printing', 'settings.receipt.footerLabel', 'settings.receipt.footerDesc'),
  item('printing', 'settings.receipt.invoiceTermsLabel', 'settings.receipt.invoiceTermsDesc'),
  item('printing', 'settings.receipt.invoiceTermsRestore'),
  // profile, details and model
  item('profile', 'settings.tabs.profile', 'settings.sectionDesc.profile', 'logo shop name address phone'),
  item('profile', 'settings.license.phone'),
  item('profile', 'settings.license.email'),
  item('profile', 'settings.license.iban', 'settings.license.ibanHelp'),
  item('business-details', 'settings.license.editDetails', 'settings.license.editDesc'),
  item('business-model', 'businessModel.title', 'businessModel.subtitle'),
  item('business-model', 'businessModel.screensTitle', 'businessModel.screensSubtitle'),
  // special reports
  item('special-reports', 'settings.specialReports.exportCodes', 'settings.specialReports.exportCodesDesc'),
  item('special-reports', 'settings.specialReports.ssrDiscountLabel', 'settings.specialReports.ssrDiscountDesc'),
  // backup
  item('backup', 'settings.backup.autoBackup', 'settings.backup.autoBackupDesc'),
  item('backup', 'settings.backup.backupNow', 'settings.backup.storedHereDesc'),
  item('backup', 'settings.backup.restoreFile', undefined, 'restore import recover'),
  item('backup', 'settings.backup.folderTitle', 'settings.backup.folderDesc', 'backup folder usb drive external copy'),
  item('backup', 'settings.backup.keyTitle', 'settings.backup.keyDesc'),
  item('backup', 'settings.backup.storedBackups', 'settings.backup.storedBackupsDesc'),
  // cloud sync
  item('cloud-sync', 'sync.modeTitle', 'sync.modeDesc', 'online internet realtime live offline batched mode upload'),
  item('cloud-sync', 'sync.title', undefined, 'sync now send receive waiting last synced cloud status'),
  item('cloud-sync', 'sync.signInTitle', 'sync.signInDesc', 'sign in sign out log in login account credential token key address server url connect'),
  // devices
  item('devices', 'settings.devices.title', 'settings.devices.subtitle'),
  item('devices', 'settings.devices.makePrimaryConfirm', 'settings.devices.primaryHint', 'transfer seat main device'),
  item('devices', 'settings.devices.joinTitle', 'settings.devices.joinHelp'),
  // organization
  item('organization', 'settings.organization.title', 'settings.organization.subtitle', 'branches head office group chain franchise multiple shops'),
  item('organization', 'settings.organization.setupTitle', 'settings.organization.setupDesc', 'create organization join code start group'),
  item('organization', 'settings.organization.accountTitle', 'settings.organization.accountDesc', 'sign in head office login email password'),
  item('organization', 'branches.groupTitle', undefined, 'branches add shop open shop switch shop another shop workspace'),
  item('organization', 'settings.organization.invitesTitle', undefined, 'invite code add branch add shop add person'),
  item('organization', 'settings.organization.leave', 'settings.organization.leaveTitle', 'leave organization remove branch detach'),
] satisfies SettingsSearchItem[]);

export interface SettingsSearchHit {
  key: string;
  section: SectionValue;
  label: string;
  description?: string;
  /** The setting's label, marked on its panel once the hit is opened. */
  highlight?: string;
  score: number;
}

export const MAX_SEARCH_HITS = 24;

/**
 * Scores the listed sections and the settings of the visible sections
 * against the query, in the reader's language (`text` translates a key).
 * An empty query finds nothing.
 */
export function searchSettings(query: string, ctx: SectionContext, text: (key: MessageKey) => string): SettingsSearchHit[] {
  const prepared = prepareQuery(query);
  const scriptQuery = query.trim().toLocaleLowerCase();
  if (prepared.empty && !scriptQuery) return [];
  // The shared scorer reads Latin letters and digits only; a query typed in Urdu or Arabic
  // script is matched as a plain part of the label or description instead.
  const scoreOf = (values: readonly { value: string; weight: number }[]): number => {
    if (!prepared.empty) return scoreFields(values, prepared);
    let best = 0;
    for (const { value, weight } of values) {
      const at = value.toLocaleLowerCase().indexOf(scriptQuery);
      if (at >= 0) best = Math.max(best, (at === 0 ? MATCH_GRADES.PREFIX : MATCH_GRADES.CONTAINS) * weight);
    }
    return best;
  };
  const visible = new Set(visibleSections(ctx).map((s) => s.value));
  const hits: SettingsSearchHit[] = [];
  for (const section of listedSections(ctx)) {
    const label = text(section.label);
    const description = text(section.description);
    const score = scoreOf([
      { value: label, weight: 0.96 },
      { value: description, weight: 0.92 },
    ]);
    hits.push({ key: `section:${section.value}`, section: section.value, label, description, score });
  }
  for (const entry of SETTINGS_SEARCH_ITEMS) {
    if (!visible.has(entry.section)) continue;
    const label = text(entry.label);
    const description = entry.description ? text(entry.description) : undefined;
    const score = scoreOf([
      { value: label, weight: 1 },
      { value: description ?? '', weight: 0.92 },
      { value: entry.keywords ?? '', weight: 0.9 },
    ]);
    hits.push({
      key: `${entry.section}:${entry.label}`,
      section: entry.section,
      label,
      ...(description ? { description } : {}),
      highlight: label,
      score,
    });
  }
  return hits
    .filter((h) => h.score >= MATCH_FLOOR)
    .sort((a, b) => b.score - a.score)
    .slice(0, MAX_SEARCH_HITS);
}
