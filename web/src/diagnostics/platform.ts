/** Platform tests used across the front end. */
import { webviewBridge } from '../host/webview';

const MOBILE_AGENT = /Android|webOS|iPhone|iPad|iPod|BlackBerry|IEMobile|Opera Mini/i;

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

/** The page runs inside the desktop host, which injects its bridge object. */
export function isNativeHost(): boolean {
  return webviewBridge() !== undefined;
}

export function isMobileUserAgent(agent: string = userAgent()): boolean {
  return MOBILE_AGENT.test(agent);
}

export function isAndroidApp(agent: string = userAgent()): boolean {
  return isNativeHost() && /android/i.test(agent);
}
