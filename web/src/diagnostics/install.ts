/**
 * What `installDiagnostics` hooks into the page: the console, uncaught
 * errors and rejections, failed resource loads, navigation, connectivity
 * and visibility, and the retention timer.
 */
import { consoleRecord, type Diagnostics } from './logger';
import { shortForm } from './sanitize';
import type { LogLevel } from './types';

export interface LogFileSink {
  install(diagnostics: Diagnostics): void | Promise<void>;
}

export interface InstallOptions {
  /** Inside the desktop host (not on a phone): loads the daily log file sink. */
  loadFileSink?: () => Promise<LogFileSink>;
  nativeHost: boolean;
}

const CONSOLE_LEVELS: readonly [keyof Console & ('error' | 'warn' | 'log' | 'info' | 'debug'), LogLevel][] = [
  ['error', 'error'],
  ['warn', 'warn'],
  ['log', 'info'],
  ['info', 'info'],
  ['debug', 'debug'],
];

function wrapConsole(diag: Diagnostics): void {
  for (const [method, lvl] of CONSOLE_LEVELS) {
    const original: (...args: unknown[]) => void = console[method].bind(console);
    console[method] = (...args: unknown[]) => {
      if (!diag.isLogging()) {
        try {
          const record = consoleRecord(lvl, args);
          if (record) diag.logDiagnostic(record.lvl, record.scope, record.msg, record.data, record.stack);
        } catch {
          // The console call itself still happens.
        }
      }
      original(...args);
    };
  }
}

function currentRoute(): string {
  return window.location.hash.replace(/^#/, '') || '?';
}

function watchWindow(diag: Diagnostics): void {
  window.addEventListener(
    'error',
    (event: ErrorEvent | Event) => {
      const target = event.target;
      const error = 'error' in event ? (event.error as unknown) : undefined;
      if (target instanceof Element && !error) {
        const el = target as Element & { src?: string; href?: string };
        const tag = target.tagName ? target.tagName.toLowerCase() : 'resource';
        diag.logWarn('resource', `failed to load ${tag}`, { src: [el.src, el.href].find(Boolean) });
        return;
      }
      const e = event as ErrorEvent;
      diag.logDiagnostic(
        'error',
        'window',
        e.message || 'uncaught error',
        { file: e.filename, line: e.lineno, col: e.colno, error },
        error instanceof Error ? error.stack : undefined,
      );
    },
    true,
  );
  window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    const reason: unknown = event.reason;
    const text = reason instanceof Error ? `${reason.name}: ${reason.message}` : shortForm(reason);
    diag.logDiagnostic('error', 'promise', `unhandled rejection: ${text}`, { reason }, reason instanceof Error ? reason.stack : undefined);
  });
  window.addEventListener('hashchange', () => {
    diag.logDebug('nav', `→ ${currentRoute()}`);
  });
  window.addEventListener('online', () => {
    diag.logInfo('net', 'online');
  });
  window.addEventListener('offline', () => {
    diag.logWarn('net', 'offline');
  });
  document.addEventListener('visibilitychange', () => {
    const hidden = document.visibilityState === 'hidden';
    diag.logDebug('app', hidden ? 'backgrounded' : 'resumed');
    if (hidden) void diag.flushDiagnostics();
  });
  window.addEventListener('pagehide', () => void diag.flushDiagnostics());
  window.addEventListener('beforeunload', () => void diag.flushDiagnostics());
}

export function installInto(diag: Diagnostics, options: InstallOptions): void {
  wrapConsole(diag);
  watchWindow(diag);
  diag.startRetention();
  const mobile = diag.mobile;
  if (options.nativeHost && !mobile && options.loadFileSink) {
    options
      .loadFileSink()
      .then((sink) => sink.install(diag))
      .catch(() => undefined);
  }
  diag.logInfo('diag', 'session started', {
    ua: navigator.userAgent,
    lang: navigator.language,
    screen: `${window.screen.width}×${window.screen.height}`,
    store: diag.storeKind(),
    profile: mobile ? 'mobile' : 'desktop',
  });
}
