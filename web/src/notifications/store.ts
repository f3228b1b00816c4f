/**
 * The notification centre's state: the items of the last computation that
 * this user may see, what the user did with them (read, snoozed, first
 * seen; kept on the device), and the toasts new problems raise.
 */
import { create } from 'zustand';
import { userHasPermission } from '../access';
import { getSignedInUser } from '../access/currentUser';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import { translate } from '../i18n';
import { formatMoney } from '../lib/money';
import { unseenRelease } from './releases';
import { readKey, writeKey } from '../workspace/storage';
import { collectNotifications, SEVERITY_RANK, type NotificationItem, type Severity } from './rules';

export const DAY_MS = 86_400_000;
export const WEEK_MS = 7 * DAY_MS;
export const SNOOZE_RESOLVED = Number.MAX_SAFE_INTEGER;

const STATE_KEY = 'quillmer-notif-state';
const THROTTLE_MS = 15_000;
const NEW_TOASTS_PER_REFRESH = 3;
const TOASTS_ON_SCREEN = 4;
export const NOTIFICATION_TOAST_LIFE_MS = 6_000;

export interface NotificationToast {
  key: number;
  id: string;
  severity: Severity;
  title: string;
  body: string;
  code?: string;
  at: number;
  actionPath?: string;
  actionDialog?: string;
  actionId?: string;
}

interface ReadingState {
  snoozedUntil: Record<string, number>;
  seen: Record<string, true>;
  firstSeenAt: Record<string, number>;
}

interface NotificationState extends ReadingState {
  items: NotificationItem[];
  unreadCount: number;
  loading: boolean;
  permitted: NotificationItem[];
  lastRefresh: number;
  toasts: NotificationToast[];
  primed: boolean;
  refreshAgain: boolean;
  refresh: (force?: boolean) => Promise<void>;
  snooze: (id: string, duration: number) => void;
  markRead: (id: string) => void;
  markAllRead: () => void;
  dismissToast: (key: number) => void;
  recompute: () => void;
}

/**
 * The stored reading state: first-seen times are the device's (one problem is
 * new once per device); read and snooze marks belong to the signed-in user,
 * under `byUser`. A state written before marks were per user has them at the
 * top level: the first user to sign in afterwards takes them over.
 */
interface StoredReading {
  firstSeenAt?: Record<string, number>;
  snoozedUntil?: Record<string, number>;
  seen?: Record<string, true>;
  byUser?: Record<string, { snoozedUntil?: Record<string, number>; seen?: Record<string, true> }>;
}

const ANONYMOUS = '';

function readStored(): StoredReading {
  try {
    const raw = readKey(STATE_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    if (parsed && typeof parsed === 'object') return parsed;
  } catch {
    // unreadable: start empty
  }
  return {};
}

function loadReading(userId: string): ReadingState {
  const stored = readStored();
  const own = stored.byUser ? stored.byUser[userId] : { snoozedUntil: stored.snoozedUntil, seen: stored.seen };
  return { snoozedUntil: own?.snoozedUntil ?? {}, seen: own?.seen ?? {}, firstSeenAt: stored.firstSeenAt ?? {} };
}

function saveReading(state: ReadingState, userId: string, prune?: ReadonlySet<string>): void {
  try {
    const stored = readStored();
    const byUser = { ...(stored.byUser ?? {}), [userId]: { snoozedUntil: state.snoozedUntil, seen: state.seen } };
    if (prune) {
      for (const [id, marks] of Object.entries(byUser)) {
        byUser[id] = { snoozedUntil: pick(marks.snoozedUntil ?? {}, prune), seen: pick(marks.seen ?? {}, prune) };
      }
    }
    writeKey(STATE_KEY, JSON.stringify({ firstSeenAt: state.firstSeenAt, byUser }));
  } catch {
    // storage refused: the state lives in memory only
  }
}

function signedInId(): string {
  return getSignedInUser()?.id ?? ANONYMOUS;
}

// Whose marks the store holds; a refresh after another user signs in loads theirs.
let marksOf = ANONYMOUS;

function pick<T>(map: Record<string, T>, ids: ReadonlySet<string>): Record<string, T> {
  return Object.fromEntries(Object.entries(map).filter(([id]) => ids.has(id)));
}

const byRank = (a: NotificationItem, b: NotificationItem) => SEVERITY_RANK[a.severity] - SEVERITY_RANK[b.severity];

let toastKey = 0;
let clock: () => number = () => Date.now();
let chime: () => void = playChime;

/** For tests: the time the store reads, and what it plays instead of the chime. */
export function setNotificationClock(now: () => number, sound: () => void = playChime): void {
  clock = now;
  chime = sound;
}

export const useNotificationStore = create<NotificationState>()((set, get) => ({
  ...loadReading(marksOf),
  items: [],
  unreadCount: 0,
  loading: false,
  permitted: [],
  lastRefresh: 0,
  toasts: [],
  primed: false,
  refreshAgain: false,

  refresh: async (force = false) => {
    if (get().loading) {
      if (force) set({ refreshAgain: true });
      return;
    }
    if (!force && clock() - get().lastRefresh < THROTTLE_MS) return;
    set({ loading: true });
    try {
      if (signedInId() !== marksOf) {
        marksOf = signedInId();
        set(loadReading(marksOf));
      }
      const features = useBusinessSettingsStore.getState().features;
      const all = await collectNotifications({
        settings: features.notifications,
        expiry: features.expiryWarnings,
        t: (key) => translate(key as never),
        money: (cents) => formatMoney(cents),
        whatsNew: unseenRelease(),
        appUpdate: null,
        now: clock(),
      });
      const user = getSignedInUser();
      const permitted = all.filter((item) => !item.permission || userHasPermission(user, item.permission));
      const now = clock();
      const ids = new Set(all.map((i) => i.id));
      const firstSeenAt = { ...get().firstSeenAt };
      const fresh = new Set<string>();
      for (const id of ids) {
        if (firstSeenAt[id] === undefined) {
          firstSeenAt[id] = now;
          fresh.add(id);
        }
      }
      const reading: ReadingState = {
        snoozedUntil: pick(get().snoozedUntil, ids),
        seen: pick(get().seen, ids),
        firstSeenAt: pick(firstSeenAt, ids),
      };
      saveReading(reading, marksOf, ids);
      const wasPrimed = get().primed;
      set({ ...reading, permitted, lastRefresh: now, primed: true });
      get().recompute();
      // The first computation after a start raises no toasts: old problems do not flood the screen.
      if (!wasPrimed || fresh.size === 0) return;
      const raised = permitted
        .filter((i) => fresh.has(i.id) && i.rule !== 'whats_new' && !((reading.snoozedUntil[i.id] ?? 0) > now))
        .sort(byRank)
        .slice(0, NEW_TOASTS_PER_REFRESH)
        .map<NotificationToast>((i) => ({
          key: ++toastKey,
          id: i.id,
          severity: i.severity,
          title: i.title,
          body: i.body,
          at: now,
          ...(i.code ? { code: i.code } : {}),
          ...(i.actionPath ? { actionPath: i.actionPath } : {}),
          ...(i.actionDialog ? { actionDialog: i.actionDialog } : {}),
          ...(i.actionId ? { actionId: i.actionId } : {}),
        }));
      if (raised.length === 0) return;
      set({ toasts: [...get().toasts, ...raised].slice(-TOASTS_ON_SCREEN) });
      if (useBusinessSettingsStore.getState().features.notifications.sound) chime();
    } catch (err) {
      console.warn('[notification-store] refresh failed:', err);
    } finally {
      const again = get().refreshAgain;
      set({ loading: false, refreshAgain: false });
      if (again) void get().refresh(true);
    }
  },

  recompute: () => {
    const now = clock();
    const { permitted, snoozedUntil, seen } = get();
    const items = permitted.filter((i) => !((snoozedUntil[i.id] ?? 0) > now)).sort(byRank);
    set({ items, unreadCount: items.filter((i) => !seen[i.id]).length });
  },

  snooze: (id, duration) => {
    const until = duration >= SNOOZE_RESOLVED ? SNOOZE_RESOLVED : clock() + duration;
    const snoozedUntil = { ...get().snoozedUntil, [id]: until };
    set({ snoozedUntil, toasts: get().toasts.filter((t) => t.id !== id) });
    saveReading({ ...get(), snoozedUntil }, marksOf);
    get().recompute();
  },

  markRead: (id) => {
    if (get().seen[id]) return;
    set({ seen: { ...get().seen, [id]: true } });
    saveReading(get(), marksOf);
    get().recompute();
  },

  markAllRead: () => {
    const seen = { ...get().seen };
    for (const item of get().items) seen[item.id] = true;
    set({ seen });
    saveReading(get(), marksOf);
    get().recompute();
  },

  dismissToast: (key) => {
    set({ toasts: get().toasts.filter((t) => t.key !== key) });
  },
}));

let audio: AudioContext | undefined;

/** Two short sine tones; any failure (no audio, refused) is ignored. */
function playChime(): void {
  try {
    audio ??= new AudioContext();
    const ctx = audio;
    if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
    const tone = (frequency: number, delay: number) => {
      const start = ctx.currentTime + delay;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = frequency;
      gain.gain.setValueAtTime(0.0001, start);
      gain.gain.exponentialRampToValueAtTime(0.16, start + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.45);
      osc.connect(gain).connect(ctx.destination);
      osc.start(start);
      osc.stop(start + 0.5);
    };
    tone(880, 0);
    tone(1318.5, 0.11);
  } catch {
    // no sound is fine
  }
}
