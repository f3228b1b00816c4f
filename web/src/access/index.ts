/**
 * Administration services every other module consults: permissions and
 * roles, route rules, capabilities, business settings, users and PINs, and
 * the audit log.
 */
export * from './permissions';
export * from './capabilities';
export * from './routes';
export * from './currentUser';
export * from './hooks';
export * from './errors';
export { nowDbTime, nowMs, setAccessClock } from './clock';
export {
  bootRoleRegistry,
  countUsersWithRole,
  createRole,
  deleteRole,
  getLoadedRoles,
  getRoleById,
  getRoles,
  loadRoleRegistry,
  seedSystemRoles,
  slugifyRoleName,
  uniqueRoleKey,
  updateRole,
} from './roles';
export type { Role, RoleInput, RolePatch, RoleRow } from './roles';
export { useRoleStore } from './roleStore';
export {
  MAX_PIN_HASH_ITERATIONS,
  PIN_HASH_ITERATIONS,
  checkPinHash,
  clearLockoutMirror,
  formatLockoutRemaining,
  getPinLockoutRemaining,
  hashPin,
  isLockedOut,
  lockoutRemaining,
  pinLockoutDelay,
  readLockoutMirror,
  recordLockoutMirrorFailure,
} from './pin';
export type { LockoutRecord, PinHashCheck } from './pin';
export {
  createUser,
  deleteUser,
  getAllUsers,
  getUserById,
  getUsers,
  hasLoginUsers,
  readSignInUsersAhead,
  signInUsersAlreadyRead,
  takeSignInUsers,
  updateUser,
  verifyPin,
} from './users';
export type { CreateUserInput, UserPatch, UserRow } from './users';
export { useUserStore } from './userStore';
export { auditDiff, getAuditLogs, logAudit, logAuditAction, pruneAuditLogs, resolveAuditNames } from './audit';
export type { AuditActionDetails, AuditChanges, AuditEntry, AuditFilters, AuditInput, AuditRetention } from './audit';
export {
  BUSINESS_PROFILE_DIRTY_KEY,
  DEFAULT_FEATURES,
  DEFAULT_INVOICE_TERMS_INTL,
  DEFAULT_INVOICE_TERMS_PK,
  FEATURE_GROUPS,
  SAVE_DEBOUNCE_MS,
  featuresWithDefaults,
  flushBusinessProfile,
  flushBusinessSettings,
  flushBusinessSettingsOnHide,
  getBusinessInfo,
  getDefaultInvoiceTerms,
  getSerializedInventoryConfig,
  getTaxationConfig,
  hasPendingBusinessSettings,
  isPagePaper,
  loadBusinessSettings,
  markBusinessProfileDirty,
  onBusinessSettingsSaveFailed,
  saveBusinessSettings,
  setBusinessLogoResolver,
  setBusinessProfilePusher,
  startBusinessProfileFlusher,
} from './businessSettings';
export type {
  BatchFulfillmentMode,
  BusinessFeatures,
  BusinessInfo,
  BusinessProfilePusher,
  BusinessSettings,
  BusinessSettingsPatch,
  CartDiscountMode,
  FeatureGroup,
  LogoResolver,
  PrintInk,
  ReceiptWidth,
  SpecialReportOrder,
} from './businessSettings';
export { initialBusinessSettings, startBusinessSettings, useBusinessSettingsStore } from './businessSettingsStore';
export type { BusinessSettingsActions, BusinessSettingsStart, BusinessSettingsState } from './businessSettingsStore';
