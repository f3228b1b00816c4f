export { BrandBanner, PRINT_CONTAINER_IDS, printDocument, shareDocument } from './printDocument';
export type { PrintContainerId, PrintOptions } from './printDocument';
export { printCurrentView, saveViewAsPdf, shareCurrentView } from './view';
export { FALLBACK_DOCUMENT_TITLE, safeDocumentTitle } from './title';
export { WHATSAPP_PACKAGES, installMobilePrint, installedWhatsAppApps, mobileBridge } from './mobile';
export type { AndroidBridge, WhatsAppFlavour, WhatsAppTarget } from './mobile';
export { ShareButton } from './ShareButton';
export type { ShareButtonProps, SharePartyInfo } from './ShareButton';
