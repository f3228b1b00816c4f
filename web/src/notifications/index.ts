export { useToastStore, TOAST_LIFE_MS } from '../ui/toasts';
export type { Toast, ToastKind } from '../ui/toasts';
export { DAY_MS, SNOOZE_RESOLVED, WEEK_MS, useNotificationStore } from './store';
export { collectNotifications } from './rules';
export type { NotificationItem, NotificationRule, NotificationSettings, Severity } from './rules';
export { NotificationBell, NotificationCentre, PermittedNotificationBell } from './NotificationBell';
export { NotificationToasts } from './NotificationToasts';
export { ToastHost } from './ToastHost';
