/**
 * The root's one hold on live refresh from the local network: a counter
 * with a server and a session keeps the server's event stream open; a
 * server device hears its counters' writes. Either stops when the settings
 * change or the root goes away.
 */
import { useEffect } from 'react';
import { useSettingsStore } from '../../settings/store';
import { listenToCounterChanges, startSseSync, stopSseSync } from '../liveSync';

export function useLanLiveSync(): void {
  const mode = useSettingsStore((s) => s.lanMode);
  const host = useSettingsStore((s) => s.serverHost);
  const token = useSettingsStore((s) => s.sessionToken);
  useEffect(() => {
    if (mode !== 'client' || !host || !token) {
      stopSseSync();
      return;
    }
    startSseSync(host, token);
    return stopSseSync;
  }, [mode, host, token]);
  useEffect(() => (mode === 'server' ? listenToCounterChanges() : undefined), [mode]);
}
