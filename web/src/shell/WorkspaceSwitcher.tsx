/**
 * The shop switcher at the foot of the sidebar and the banner that marks a
 * branch. Switching always goes through `switchWorkspace`, which reloads.
 */
import { CheckIcon, GitBranchIcon, StoreIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { usePermission } from '../access/hooks';
import { useI18n } from '../i18n';
import { substitute } from '../i18n/lookup';
import { nameColor } from '../lib/colors';
import { mergeClassNames } from '../lib/classNames';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from '../ui/DropdownMenu';
import { shopInitials } from '../workspace/badge';
import {
  getActiveWorkspace,
  getActiveWorkspaceId,
  getWorkspaces,
  isOwnWorkspace,
  loadWorkspaces,
  OWN_WORKSPACE,
  SWITCH_BLOCKED_MESSAGES,
  switchBlockedBy,
  switchWorkspace,
  type Workspace,
} from '../workspace/workspaces';

function ShopBadge({ workspace, size = 'size-8' }: { workspace: Workspace; size?: string }) {
  if (isOwnWorkspace(workspace.id)) {
    return (
      <span className={mergeClassNames('flex shrink-0 items-center justify-center rounded-full bg-sky-100 text-sky-700 dark:bg-sky-900/40 dark:text-sky-300', size)}>
        <StoreIcon className="size-4" aria-hidden />
      </span>
    );
  }
  return (
    <span className={mergeClassNames('flex shrink-0 items-center justify-center rounded-full border text-xs font-semibold', nameColor(workspace.id, 'soft'), size)}>
      {shopInitials(workspace.name)}
    </span>
  );
}

export interface WorkspaceSwitcherProps {
  /** Where a refused switch is reported; the shell's toast once it has one. */
  onBlocked?: (message: string) => void;
  /** In a collapsed sidebar only the badge shows; the name goes to the tooltip. */
  compact?: boolean;
}

export function WorkspaceSwitcher({ onBlocked, compact = false }: WorkspaceSwitcherProps) {
  const { t } = useI18n();
  const allowed = usePermission('manage_branches');
  const [branches, setBranches] = useState<Workspace[]>(() => getWorkspaces());
  const [notice, setNotice] = useState('');

  useEffect(() => {
    let live = true;
    // A failed load keeps the mirror's list.
    void loadWorkspaces().then((list) => {
      if (live) setBranches(list);
    });
    return () => {
      live = false;
    };
  }, []);

  if (branches.length === 0 || !allowed) return null;

  const active = getActiveWorkspace();
  const activeId = getActiveWorkspaceId();
  const own = isOwnWorkspace(activeId);
  const activeName = own ? t('workspace.headOffice') : active.name;
  const choose = (id: string) => {
    if (id === activeId) return;
    const reason = switchBlockedBy(id);
    if (reason) {
      const message = t(SWITCH_BLOCKED_MESSAGES[reason]);
      if (onBlocked) onBlocked(message);
      else setNotice(message);
      return;
    }
    try {
      switchWorkspace(id);
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err);
      if (onBlocked) onBlocked(message);
      else setNotice(message);
    }
  };

  return (
    <div className="flex flex-col gap-1" data-workspace-switcher>
      <DropdownMenu>
        <DropdownMenuTrigger
          className="flex w-full items-center gap-2 rounded-md p-2 text-start hover:bg-accent"
          title={compact ? activeName : undefined}
          data-switcher-trigger
        >
          <ShopBadge workspace={active} />
          {!compact && (
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm font-medium">{activeName}</span>
              <span className="block truncate text-xs text-muted-foreground">{t(own ? 'workspace.headOffice' : 'workspace.branchLabel')}</span>
            </span>
          )}
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          <DropdownMenuLabel>{t('workspace.switchTo')}</DropdownMenuLabel>
          <DropdownMenuSeparator />
          {[OWN_WORKSPACE, ...branches].map((w) => (
            <DropdownMenuItem key={w.id} onSelect={() => { choose(w.id); }} data-switch-to={w.id}>
              <ShopBadge workspace={w} size="size-6" />
              <span className="min-w-0 flex-1 truncate">{isOwnWorkspace(w.id) ? t('workspace.headOffice') : w.name}</span>
              {!isOwnWorkspace(w.id) && !w.activatedAt && (
                <span className="rounded-full bg-amber-100 px-2 text-xs text-amber-800 dark:bg-amber-900/40 dark:text-amber-200">{t('workspace.settingUp')}</span>
              )}
              {w.id === activeId && <CheckIcon className="size-4" aria-hidden />}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      {notice && (
        <p className="px-2 text-xs text-rose-700 dark:text-rose-300" role="alert">
          {notice}
        </p>
      )}
    </div>
  );
}

/** Above the page content while a branch is open; hidden in print. */
export function BranchBanner() {
  const { t } = useI18n();
  if (isOwnWorkspace()) return null;
  const active = getActiveWorkspace();
  return (
    <div className={mergeClassNames('flex items-center gap-2 border-b px-4 py-1.5 text-sm print:hidden', nameColor(active.id, 'soft'))} data-branch-banner>
      <GitBranchIcon className="size-4 shrink-0" aria-hidden />
      <span className="truncate">{substitute(t('workspace.viewingBranch'), { branch: active.name })}</span>
    </div>
  );
}
