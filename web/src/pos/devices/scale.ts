/**
 * The serial scale as the counter sees it: settings kept on this device,
 * and the link to the native reader (connect, the last reading, errors).
 * Outside the desktop application every operation does nothing.
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { isMobileUserAgent, isNativeHost } from '../../diagnostics/platform';
import { invoke, listen } from '../../host';

export const SCALE_KEY = 'quillmer-scale';

export interface ScaleReading {
  weight: number;
  unit: string;
  stable: boolean;
  raw: string;
}

export interface ScaleState {
  enabled: boolean;
  port: string;
  baud: number;
  connected: boolean;
  connecting: boolean;
  reading: ScaleReading | null;
  error: string | null;
  setEnabled: (enabled: boolean) => Promise<void>;
  setPort: (port: string) => Promise<void>;
  setBaud: (baud: number) => Promise<void>;
  connect: () => Promise<void>;
  disconnect: () => Promise<void>;
  init: () => Promise<void>;
}

let hasScaleHost: () => boolean = () => isNativeHost() && !isMobileUserAgent();

/** Tests run the front end outside the window but against the real native side. */
export function setScaleHostCheck(check?: () => boolean): void {
  hasScaleHost = check ?? (() => isNativeHost() && !isMobileUserAgent());
}

let subscribed: Promise<void> | null = null;

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export const useScaleStore = create<ScaleState>()(
  persist(
    (set, get) => ({
      enabled: false,
      port: '',
      baud: 9600,
      connected: false,
      connecting: false,
      reading: null,
      error: null,
      setEnabled: async (enabled) => {
        set({ enabled });
        await (enabled ? get().connect() : get().disconnect());
      },
      setPort: async (port) => {
        set({ port });
        if (get().enabled && port) await get().connect();
      },
      setBaud: async (baud) => {
        set({ baud });
        if (get().enabled && get().port) await get().connect();
      },
      connect: async () => {
        const { port, baud, connecting } = get();
        if (!hasScaleHost() || !port || connecting) return;
        set({ connecting: true, error: null });
        try {
          await invoke('scale_connect', { port, baud });
          set({ connected: true });
        } catch (e) {
          set({ connected: false, error: errorText(e) });
        } finally {
          set({ connecting: false });
        }
      },
      disconnect: async () => {
        if (hasScaleHost()) {
          try {
            await invoke('scale_disconnect', {});
          } catch {
            // The port may already be gone; the link is closed either way.
          }
        }
        set({ connected: false, reading: null });
      },
      init: async () => {
        if (!hasScaleHost()) return;
        subscribed ??= Promise.all([
          listen<ScaleReading>('scale:weight', (reading) => {
            set({ reading, connected: true, error: null });
          }),
          listen<string>('scale:error', (error) => {
            set({ error, connected: false });
          }),
          listen('scale:closed', () => {
            set({ connected: false, reading: null });
          }),
        ]).then(() => undefined);
        await subscribed;
        let port: string | null;
        try {
          port = await invoke<string | null>('scale_status', {});
        } catch {
          port = null;
        }
        if (port) set({ connected: true, port });
        else if (get().enabled && get().port) await get().connect();
      },
    }),
    {
      name: SCALE_KEY,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ enabled: s.enabled, port: s.port, baud: s.baud }),
    },
  ),
);

export interface ScalePort {
  name: string;
  label: string;
}

/** The serial ports this computer offers for a scale; none outside the desktop application. */
export async function listScalePorts(): Promise<ScalePort[]> {
  if (!hasScaleHost()) return [];
  return invoke<ScalePort[]>('list_scale_ports', {});
}

/** The speeds scales are set to; 9600 is the usual factory setting. */
export const SCALE_BAUDS: readonly number[] = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];

/** Whether this device can have a scale at all: the desktop application, not a phone. */
export const scaleHostAvailable = (): boolean => hasScaleHost();
