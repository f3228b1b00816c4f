/**
 * "Which shop are you working in?": asked once per window session on the
 * head office's main computer when it holds branches. Picking a branch
 * reloads the page into it; staying goes on to the sign-in.
 */
import { LoaderCircleIcon, StoreIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getBusinessId } from '../data/identity';
import { useI18n } from '../i18n';
import { formatNumber } from '../i18n/document';
import { substitute } from '../i18n/lookup';
import { nameColor } from '../lib/colors';
import { mergeClassNames } from '../lib/classNames';
import type { MessageKey } from '../messages/types';
import { SetupCard } from '../ui/SetupCard';
import { Button } from '../ui/Button';
import {
  getActiveWorkspaceId,
  getWorkspaces,
  loadWorkspaces,
  SWITCH_BLOCKED_MESSAGES,
  switchBlockedBy,
  switchWorkspace,
} from '../workspace/workspaces';
import { shopInitials } from '../workspace/badge';
import { branchChip, buildBranchRows, timeSince, type BranchRow, type OrganisationBranch } from '../sync/branchRows';
import { Flash, useFlash } from './flash';

/** Where the organisation's branch list comes from; none until the device is signed in to its organisation. */
export type OrganisationBranchSource = () => Promise<OrganisationBranch[]>;

let organisationSource: OrganisationBranchSource = () => Promise.resolve([]);

export function setOrganisationBranchSource(source?: OrganisationBranchSource): void {
  organisationSource = source ?? (() => Promise.resolve([]));
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

const CHIP_KEYS = {
  openNow: 'branchPicker.openNow',
  finishSetup: 'branchPicker.finishSetup',
  notOnThisDevice: 'branchPicker.notOnThisDevice',
  ready: 'branchPicker.ready',
} as const satisfies Record<string, MessageKey>;

function Since({ at, now }: { at: string | null; now: number }) {
  const { t } = useI18n();
  const { count, unit } = timeSince(at, now);
  if (unit === 'never') return <>{t('branchPicker.neverSeen')}</>;
  if (unit === 'justNow') return <>{t('common.justNow')}</>;
  return (
    <>
      {count}
      {t(`common.${unit}`)}
    </>
  );
}

function BranchCard({ row, onChoose, now }: { row: BranchRow; onChoose: () => void; now: number }) {
  const { t, locale } = useI18n();
  const chip = branchChip(row, getActiveWorkspaceId());
  return (
    <button
      type="button"
      className={mergeClassNames(
        'flex w-full items-start gap-3 rounded-xl border border-border p-4 text-start transition-colors hover:bg-accent',
        chip === 'notOnThisDevice' && 'opacity-60',
      )}
      onClick={onChoose}
      data-branch-card={row.businessId}
      data-chip={chip}
    >
      {row.isThisDevicesOwnShop ? (
        <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-sky-100 text-sky-700 dark:bg-sky-900/40 dark:text-sky-300">
          <StoreIcon className="size-5" aria-hidden />
        </span>
      ) : (
        <span className={mergeClassNames('flex size-10 shrink-0 items-center justify-center rounded-full border text-sm font-semibold', nameColor(row.businessId, 'soft'))}>
          {shopInitials(row.name)}
        </span>
      )}
      <span className="min-w-0 flex-1">
        <span className="block truncate font-semibold">{row.name}</span>
        <span className="mt-1 flex flex-wrap gap-1 text-xs">
          {row.isHeadquarters && <span className="rounded-full bg-amber-100 px-2 py-0.5 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200">{t('branches.headOffice')}</span>}
          <span className="rounded-full bg-muted px-2 py-0.5 text-foreground" data-chip-text>
            {t(CHIP_KEYS[chip])}
          </span>
        </span>
        <span className="mt-2 flex flex-wrap gap-x-3 text-xs text-muted-foreground">
          <span data-last-activity>
            {t('branchPicker.lastActivity')} <Since at={row.lastSeenAt} now={now} />
          </span>
          <span data-device-count>
            {row.deviceSeats === null ? '—' : formatNumber(row.deviceSeats, locale)} {t('branchPicker.devices')}
          </span>
        </span>
      </span>
    </button>
  );
}

export function BranchPicker({ onContinue }: { onContinue: () => void }) {
  const { t } = useI18n();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [rows, setRows] = useState<BranchRow[]>(() => buildBranchRows([], getWorkspaces(), ''));
  const [flash, showFlash] = useFlash();
  const [now] = useState(() => Date.now());

  useEffect(() => {
    const closed = new AbortController();
    void (async () => {
      const [workspaces, ownBusinessId] = await Promise.all([loadWorkspaces(), getBusinessId().catch(() => '')]);
      let branches: OrganisationBranch[] = [];
      try {
        branches = await organisationSource();
      } catch (err) {
        // The list is best effort: the registry alone still gives cards.
        if (!closed.signal.aborted) setError(errorText(err));
      }
      if (closed.signal.aborted) return;
      setRows(buildBranchRows(branches, workspaces, ownBusinessId));
      setLoading(false);
    })();
    return () => {
      closed.abort();
    };
  }, []);

  const choose = (row: BranchRow) => {
    if (row.isThisDevicesOwnShop) {
      onContinue();
      return;
    }
    if (!row.workspace) {
      showFlash(substitute(t('branchPicker.notAddedYet'), { branch: row.name }), 'error');
      return;
    }
    const reason = switchBlockedBy(row.workspace.id);
    if (reason) {
      showFlash(t(SWITCH_BLOCKED_MESSAGES[reason]), 'error');
      return;
    }
    try {
      switchWorkspace(row.workspace.id);
    } catch (err) {
      setError(errorText(err));
    }
  };

  if (loading && rows.length === 0) {
    return (
      <SetupCard data-branch-picker="loading">
        <LoaderCircleIcon className="size-8 animate-spin text-muted-foreground" aria-label={t('common.loadingAria')} />
      </SetupCard>
    );
  }

  return (
    // Marked once the list is settled: until then cards can still be added or move (a test waits for it).
    <SetupCard wide data-branch-picker data-loaded={loading ? undefined : ''}>
      <Flash message={flash} />
      <div className="flex flex-col items-center gap-1 text-center">
        <StoreIcon className="size-6 text-muted-foreground" aria-hidden />
        <h2 className="text-xl font-semibold">{t('branchPicker.title')}</h2>
        <p className="text-sm text-muted-foreground">{t('branchPicker.subtitle')}</p>
      </div>
      {error && (
        <p className="w-full rounded-md border border-rose-200 bg-rose-50 p-2 text-sm text-rose-800 dark:border-rose-900 dark:bg-rose-950 dark:text-rose-200" role="alert">
          {error}
        </p>
      )}
      <div className="grid w-full gap-3 sm:grid-cols-2">
        {rows.map((row) => (
          <BranchCard key={row.businessId} row={row} now={now} onChoose={() => { choose(row); }} />
        ))}
      </div>
      {loading && <LoaderCircleIcon className="size-5 animate-spin text-muted-foreground" aria-hidden />}
      <Button variant="outline" className="w-full" onClick={onContinue} data-continue-here>
        {t('branchPicker.continueHere')}
      </Button>
    </SetupCard>
  );
}
