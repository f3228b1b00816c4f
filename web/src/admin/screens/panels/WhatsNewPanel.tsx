/**
 * The "What's New" settings section: the release notes shipped with the
 * program, newest first; releases newer than the one last seen are open and
 * marked new, older ones sit under "Earlier updates". Opening it marks the
 * latest release seen. On the desktop a row checks for and installs
 * updates: the shell plugs it in (the update store lives above this folder).
 */
import { createElement, useEffect, useState, useSyncExternalStore, type ComponentType } from 'react';
import { isMobileUserAgent } from '../../../diagnostics/platform';
import { useI18n } from '../../../i18n';
import { DiagnosticsTapTarget, StaffToolsTapTarget } from '../StaffTools';
import { compareVersions, getLastSeenRelease, markReleaseNotesSeen, RELEASE_NOTES, type Release, type ReleaseItem } from '../../../notifications/releases';

function Items({ items }: { items: readonly ReleaseItem[] }) {
  return (
    <ul className="space-y-1">
      {items.map((item) => (
        <li key={item.title} className={item.highlight ? 'font-medium' : ''}>
          <span>{item.title}</span>
          {item.version && <span className="ms-1 text-xs text-muted-foreground">v{item.version}</span>}
          <p className="text-sm text-muted-foreground">{item.description}</p>
        </li>
      ))}
    </ul>
  );
}

let updateRow: ComponentType | null = null;
const rowListeners = new Set<() => void>();

/** Plugs the update row into the panel; answers the function that unplugs it. */
export function registerWhatsNewUpdateRow(row: ComponentType): () => void {
  updateRow = row;
  for (const l of rowListeners) l();
  return () => {
    if (updateRow !== row) return;
    updateRow = null;
    for (const l of rowListeners) l();
  };
}

function subscribeRow(listener: () => void): () => void {
  rowListeners.add(listener);
  return () => {
    rowListeners.delete(listener);
  };
}

function UpdateRowSlot() {
  const Row = useSyncExternalStore(subscribeRow, () => updateRow, () => updateRow);
  if (!Row || isMobileUserAgent()) return null;
  return createElement(Row);
}

function ReleaseCard({ release, isNew }: { release: Release; isNew: boolean }) {
  const { t } = useI18n();
  return (
    <details open={isNew} className="rounded-lg border p-3" data-release={release.version}>
      <summary className="cursor-pointer">
        <span className="font-semibold">v{release.version}</span>{' '}
        {/* The notes are written once, in English, when a release ships. */}
        <span dir="ltr" data-release-notes>
          <span className="text-muted-foreground">{release.date}</span> — {release.title}
        </span>
        {isNew && <span className="ms-2 rounded bg-primary/10 px-1.5 text-xs text-primary">{t('settings.whatsNew.newBadge')}</span>}
      </summary>
      <div className="mt-2 space-y-3" dir="ltr" data-release-notes>
        <p className="text-sm">{release.summary}</p>
        <Items items={release.features} />
        {release.fixes && release.fixes.length > 0 && <Items items={release.fixes} />}
      </div>
    </details>
  );
}

export function WhatsNewPanel() {
  const { t } = useI18n();
  // What was seen before this opening decides what counts as new now.
  const [seenBefore] = useState(getLastSeenRelease);
  useEffect(() => {
    markReleaseNotesSeen();
  }, []);
  const isNew = (r: Release) => seenBefore !== null && compareVersions(r.version, seenBefore) > 0;
  const fresh = RELEASE_NOTES.filter(isNew);
  const earlier = RELEASE_NOTES.filter((r) => !isNew(r));
  const current = RELEASE_NOTES[0]?.version ?? '0.0.0';
  return (
    <section className="space-y-3 p-4" data-whats-new-panel>
      <p className="text-sm">
        {/* The product name and the version are tap targets inside the sentence, wherever the language puts them. */}
        {t('settings.whatsNew.intro')
          .split(/(\{name\}|\{version\})/)
          .map((part, i) =>
            part === '{name}' ? (
              <DiagnosticsTapTarget key={i}>Quillmer</DiagnosticsTapTarget>
            ) : part === '{version}' ? (
              <StaffToolsTapTarget key={i}>
                <bdi dir="ltr">v{current}</bdi>
              </StaffToolsTapTarget>
            ) : (
              part
            ),
          )}
      </p>
      <UpdateRowSlot />
      {fresh.map((r) => (
        <ReleaseCard key={r.version} release={r} isNew />
      ))}
      {earlier.length > 0 && <h3 className="pt-2 text-sm font-medium text-muted-foreground">{t('settings.whatsNew.earlier')}</h3>}
      {earlier.map((r) => (
        <ReleaseCard key={r.version} release={r} isNew={false} />
      ))}
    </section>
  );
}
