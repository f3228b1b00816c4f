/**
 * The small screens of the frame: the crash screen, the boot failure screen
 * and the plain page that stands where a screen is not built yet. The crash and boot failure screens use fixed English: they must show
 * even when the message catalogue or the settings are what broke.
 */
import { Component, useState, type ErrorInfo, type ReactNode } from 'react';
import { logError, RENDER_CRASH_SCOPE } from '../diagnostics';
import { exportFile } from '../print/exportFile';
import { useI18n } from '../i18n';
import type { MessageKey } from '../messages/types';
import { TRANSPORT_ERROR_PREFIX } from '../host';
import type { BootFailure } from './boot';

/**
 * Where a screen of a later part of the system will be. `name` marks the
 * page for tools and tests; the title is the page's own words, a section
 * and its tab joined as "Section / Tab".
 */
export function ComingPage({ name, title }: { name: string; title: readonly MessageKey[] }) {
  const { t } = useI18n();
  return (
    <section className="flex min-h-[50vh] flex-col items-center justify-center gap-2 p-8 text-center" data-coming={name}>
      <h2 className="text-xl font-semibold">{title.map((key) => t(key)).join(' / ')}</h2>
      <p className="text-muted-foreground">{t('setup.comingSoon')}</p>
    </section>
  );
}

/**
 * Saves the diagnostics log file (header and every entry); false when the
 * user cancelled. The file builder is loaded only when asked for.
 */
export async function saveDiagnosticsLog(): Promise<boolean> {
  const { buildLogFile } = await import('../tools/diagnostics/logFile');
  const file = await buildLogFile();
  const bytes = new Uint8Array(await file.blob.arrayBuffer());
  return (await exportFile(bytes, file.filename, file.mimeType)) !== 'cancelled';
}

function SaveLogButton() {
  const [state, setState] = useState<'idle' | 'busy' | 'done'>('idle');
  const save = async () => {
    setState('busy');
    try {
      setState((await saveDiagnosticsLog()) ? 'done' : 'idle');
    } catch (err) {
      console.error('[diagnostics] crash-screen export failed:', err);
      setState('idle');
    }
  };
  return (
    <button type="button" className="rounded-md border border-current px-4 py-2" disabled={state === 'busy'} onClick={() => void save()}>
      {state === 'busy' ? 'Saving…' : state === 'done' ? 'Log saved' : 'Save diagnostics log'}
    </button>
  );
}

interface BoundaryState {
  error: Error | null;
}

export class AppErrorBoundary extends Component<{ children: ReactNode }, BoundaryState> {
  override state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: Error): BoundaryState {
    return { error };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('Uncaught error:', error);
    logError(RENDER_CRASH_SCOPE, `crash: ${error.message}`, {
      name: error.name,
      componentStack: info.componentStack,
      stack: error.stack,
    });
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="fixed inset-0 flex flex-col gap-4 overflow-auto bg-rose-50 p-8 text-rose-950" role="alert" data-crash-screen>
        <h1 className="text-2xl font-bold">Something went wrong</h1>
        <p>The application encountered a critical error.</p>
        <pre className="max-h-[50vh] overflow-auto rounded-md bg-rose-100 p-4 text-xs whitespace-pre-wrap" dir="ltr">
          {error.message}
          {'\n'}
          {error.stack}
        </pre>
        <div className="flex gap-3">
          <button type="button" className="rounded-md bg-rose-700 px-4 py-2 text-white" onClick={() => { window.location.reload(); }}>
            Reload Application
          </button>
          <SaveLogButton />
        </div>
      </div>
    );
  }
}

/**
 * The program answers this tab's calls with 401 only when the tab holds the
 * token of an earlier run: the program was restarted and has a new address.
 */
export const isStaleServeAddress = (message: string): boolean => message === `${TRANSPORT_ERROR_PREFIX}HTTP 401`;

/** Retrying cannot help a tab from an earlier run: it must open the new address. */
function StaleAddressScreen() {
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-4 p-8 text-center" role="alert" data-boot-failure="restarted">
      <h1 className="text-2xl font-bold">Quillmer was restarted</h1>
      <p className="max-w-xl">
        This tab still has the address of the program&apos;s last run, which is no longer valid. Open the new address that Quillmer printed when it
        started (the line beginning &quot;Serving http://127.0.0.1:&quot;), and close this tab.
      </p>
    </div>
  );
}

/**
 * A boot step failed: shown before any sign-in, with a retry and the log
 * export; a step the application can do without may be passed over.
 */
export function BootFailureScreen({
  failures,
  onRetry,
  onContinue,
}: {
  failures: BootFailure[];
  onRetry: () => void;
  onContinue: () => void;
}) {
  const fatal = failures.some((f) => f.fatal);
  if (failures.some((f) => isStaleServeAddress(f.message))) return <StaleAddressScreen />;
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-4 p-8" role="alert" data-boot-failure>
      <h1 className="text-2xl font-bold">Quillmer could not start properly</h1>
      <ul className="max-w-xl list-disc ps-6 text-start" dir="ltr">
        {failures.map((f) => (
          <li key={f.step}>
            <strong>{f.step}</strong>: {f.message}
          </li>
        ))}
      </ul>
      <div className="flex flex-wrap justify-center gap-3">
        <button type="button" className="rounded-md bg-foreground px-4 py-2 text-background" onClick={onRetry}>
          Try again
        </button>
        {!fatal && (
          <button type="button" className="rounded-md border px-4 py-2" onClick={onContinue}>
            Continue anyway
          </button>
        )}
        <SaveLogButton />
      </div>
    </div>
  );
}
