/**
 * The organisation tab of the settings screen: this shop's membership (or
 * the forms that start or join one), the shops of the organisation with
 * the ones this computer holds, and the head-office login with its people
 * and invite codes.
 *
 * All work is the stores' and services'; the panel shows each failure as
 * the error's own text (the account service's words for its refusals) and
 * keeps what was typed. Collecting shops and the login are offered on the
 * head office only, to users with `manage_branches`, and shops only on the
 * business's main device (`canManageShops`).
 */
import { Building2Icon, CircleHelpIcon, CopyIcon, LoaderCircleIcon, LogOutIcon, RefreshCwIcon, StoreIcon, Trash2Icon, UsersIcon } from 'lucide-react';
import { useEffect, useState, type SyntheticEvent, type ReactNode } from 'react';
import { usePermission } from '../../access/hooks';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { formatDisplayDate } from '../../lib/dates';
import type { MessageKey } from '../../messages/types';
import { useToastStore } from '../../ui/toasts';
import { canManageShops } from '../../settings/uiPrefs';
import { buildBranchRows, timeSince, type BranchRow } from '../branchRows';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/Popover';
import { Input, Label, SettingsSection } from '../../ui/form';
import { isOwnWorkspace, SWITCH_BLOCKED_MESSAGES } from '../../workspace/workspaces';
import { useBranchesStore } from '../branchesStore';
import { createOrganization, createOrganizationInvite, joinOrganization, leaveOrganization, revokeOrganizationInvite, type OrganizationInvite } from '../organization';
import { checkCreateOrganization, checkJoinCode, checkSignIn, MAX_CODE_LENGTH, type FormCheck, MAX_NAME_LENGTH, MAX_PASSWORD_LENGTH } from '../organizationForms';
import { useOrganizationStore } from '../organizationStore';

const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err));
const toast = (text: string, kind: 'success' | 'error' | 'info' = 'success') => {
  useToastStore.getState().show(text, kind);
};

function ErrorLine({ text, onRetry }: { text: string | null; onRetry?: () => void }) {
  const { t } = useI18n();
  if (!text) return null;
  return (
    <div className="flex flex-wrap items-center gap-2 rounded-md border border-rose-200 bg-rose-50 p-2 text-sm text-rose-800 dark:border-rose-900 dark:bg-rose-950 dark:text-rose-200" role="alert">
      <span className="flex-1">{text}</span>
      {onRetry ? (
        <Button size="sm" variant="outline" onClick={onRetry}>
          {t('common.retry')}
        </Button>
      ) : null}
    </div>
  );
}

function Field({ id, label, children }: { id: string; label: MessageKey; children: ReactNode }) {
  const { t } = useI18n();
  return (
    <div className="flex flex-col gap-1">
      <Label htmlFor={id}>{t(label)}</Label>
      {children}
    </div>
  );
}

// ---- not in an organisation

/**
 * A form's error line and busy flag: what was typed is checked first, its
 * fault shown without sending; then the work runs, the service's refusal
 * shown as its own words.
 */
function useCheckedSend() {
  const { t } = useI18n();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const send = async <T,>(checked: FormCheck<T>, work: (value: T) => Promise<void>) => {
    if (!checked.ok) {
      setError(t(checked.error));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await work(checked.value);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };
  return { error, busy, send };
}

function CreateForm({ onDone }: { onDone: () => void }) {
  const { t } = useI18n();
  const [form, setForm] = useState({ name: '', fullName: '', email: '', password: '' });
  const { error, busy, send } = useCheckedSend();
  const set = (field: keyof typeof form) => (e: { target: { value: string } }) => {
    setForm({ ...form, [field]: e.target.value });
  };
  const submit = async (e: SyntheticEvent) => {
    e.preventDefault();
    await send(checkCreateOrganization(form), async ({ name, email, password, fullName }) => {
      const answer = await createOrganization({ name, email, password, ...(fullName ? { fullName } : {}) });
      toast(t('settings.organization.created'));
      const store = useOrganizationStore.getState();
      await store.loadMembership(true);
      await store.adoptSession(answer.user ?? null);
      onDone();
    });
  };
  return (
    <form className="flex flex-col gap-3" onSubmit={(e) => void submit(e)} data-org-create noValidate>
      <Field id="org-name" label="settings.organization.nameLabel">
        <Input id="org-name" value={form.name} onChange={set('name')} maxLength={MAX_NAME_LENGTH + 50} placeholder={t('settings.organization.namePlaceholder')} />
      </Field>
      <p className="text-muted-foreground text-sm">{t('settings.organization.accountIntro')}</p>
      <Field id="org-full-name" label="settings.organization.yourName">
        <Input id="org-full-name" value={form.fullName} onChange={set('fullName')} autoComplete="name" />
      </Field>
      <Field id="org-email" label="settings.organization.email">
        <Input id="org-email" type="email" dir="ltr" value={form.email} onChange={set('email')} autoComplete="email" />
      </Field>
      <Field id="org-password" label="settings.organization.password">
        <Input id="org-password" type="password" dir="ltr" value={form.password} onChange={set('password')} maxLength={MAX_PASSWORD_LENGTH + 50} autoComplete="new-password" />
      </Field>
      <ErrorLine text={error} />
      <Button type="submit" disabled={busy} data-org-create-submit>
        {busy ? <LoaderCircleIcon className="size-4 animate-spin" aria-hidden /> : null}
        {t('settings.organization.createSubmit')}
      </Button>
    </form>
  );
}

function JoinForm({ onDone }: { onDone: () => void }) {
  const { t } = useI18n();
  const [code, setCode] = useState('');
  const { error, busy, send } = useCheckedSend();
  const submit = async (e: SyntheticEvent) => {
    e.preventDefault();
    await send(checkJoinCode(code), async (joinCode) => {
      const answer = await joinOrganization(joinCode);
      toast(substitute(t('settings.organization.joined'), { name: answer.organization?.name ?? '' }));
      await useOrganizationStore.getState().loadMembership(true);
      onDone();
    });
  };
  return (
    <form className="flex flex-col gap-3" onSubmit={(e) => void submit(e)} data-org-join noValidate>
      <Field id="org-code" label="settings.organization.codeLabel">
        <Input
          id="org-code"
          dir="ltr"
          className="font-mono uppercase"
          value={code}
          maxLength={MAX_CODE_LENGTH + 20}
          onChange={(e) => {
            setCode(e.target.value);
          }}
        />
      </Field>
      <p className="text-muted-foreground text-sm">{t('settings.organization.joinWarning')}</p>
      <ErrorLine text={error} />
      <Button type="submit" disabled={busy} data-org-join-submit>
        {t('settings.organization.joinSubmit')}
      </Button>
    </form>
  );
}

function SetupCard({ onChanged }: { onChanged: () => void }) {
  const { t } = useI18n();
  const isPrimaryDevice = useOrganizationStore((s) => s.isPrimaryDevice);
  const [mode, setMode] = useState<'choose' | 'create' | 'join'>('choose');
  if (isPrimaryDevice === false) {
    return (
      <SettingsSection title={t('settings.organization.setupTitle')} icon={<Building2Icon />}>
        <p className="text-sm" data-org-main-device-only>
          {t('settings.organization.mainDeviceOnly')}
        </p>
      </SettingsSection>
    );
  }
  return (
    <SettingsSection
      title={t('settings.organization.setupTitle')}
      description={t('settings.organization.notInOne')}
      icon={<Building2Icon />}
      action={
        <HelpButton
          title={t('settings.organization.help.whatTitle')}
          parts={[
            { title: t('settings.organization.help.whatTitle'), lines: [t('settings.organization.help.what')] },
            { title: t('settings.organization.help.hqTitle'), lines: [t('settings.organization.help.hq')] },
            { title: t('settings.organization.help.codesTitle'), lines: [t('settings.organization.help.codes')] },
          ]}
        />
      }
    >
      <div className="flex flex-col gap-4" data-org-setup>
        <div className="flex flex-wrap gap-2">
          <Button variant={mode === 'create' ? 'default' : 'outline'} onClick={() => { setMode('create'); }} data-org-start>
            {t('settings.organization.createCta')}
          </Button>
          <Button variant={mode === 'join' ? 'default' : 'outline'} onClick={() => { setMode('join'); }} data-org-have-code>
            {t('settings.organization.joinCta')}
          </Button>
        </div>
        {mode === 'create' ? <CreateForm onDone={() => { setMode('choose'); onChanged(); }} /> : null}
        {mode === 'join' ? <JoinForm onDone={() => { setMode('choose'); onChanged(); }} /> : null}
      </div>
    </SettingsSection>
  );
}

/** A question-mark button opening a short explanation of the card it sits on. */
function HelpButton({ title, parts }: { title: string; parts: readonly { title: string; lines: readonly string[] }[] }) {
  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label={title} title={title} data-help-button>
          <CircleHelpIcon />
        </Button>
      </PopoverTrigger>
      <PopoverContent className="grid w-80 gap-3 text-sm" data-help>
        {parts.map((part) => (
          <div key={part.title}>
            <p className="font-medium">{part.title}</p>
            {part.lines.map((line) => <p key={line} className="text-muted-foreground">{line}</p>)}
          </div>
        ))}
      </PopoverContent>
    </Popover>
  );
}

// ---- in an organisation

function MembershipCard({ showCounts }: { showCounts: boolean }) {
  const { t } = useI18n();
  const membership = useOrganizationStore((s) => s.membership);
  const isPrimaryDevice = useOrganizationStore((s) => s.isPrimaryDevice);
  const people = useOrganizationStore((s) => s.members.length);
  const loginBranches = useOrganizationStore((s) => s.branches.length);
  const storeBranches = useBranchesStore((s) => s.branches.length);
  const held = useBranchesStore((s) => s.workspaces.length);
  const [asking, setAsking] = useState(false);
  if (!membership?.organization) return null;
  const leave = async () => {
    try {
      await leaveOrganization();
      toast(t('settings.organization.left'));
      await useOrganizationStore.getState().loadMembership(true);
    } catch (err) {
      toast(errorText(err), 'error');
    }
  };
  const stat = (label: MessageKey, value: number, name: string) => (
    <div className="rounded-lg border p-3 text-center" data-org-stat={name}>
      <div className="text-2xl font-semibold">{value}</div>
      <div className="text-muted-foreground text-xs">{t(label)}</div>
    </div>
  );
  return (
    <SettingsSection title={membership.organization.name} icon={<Building2Icon />}>
      <div className="flex flex-col gap-3" data-org-membership>
        <div className="flex flex-wrap items-center gap-2 text-sm">
          <span className="rounded-full bg-amber-100 px-2 py-0.5 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200" data-org-role>
            {t(membership.isHeadquarters ? 'settings.organization.headquarters' : 'settings.organization.branch')}
          </span>
          {membership.attachedAt ? (
            <span className="text-muted-foreground">{substitute(t('settings.organization.joinedOn'), { date: formatDisplayDate(membership.attachedAt) })}</span>
          ) : null}
        </div>
        {showCounts ? (
          <div className="grid grid-cols-3 gap-2">
            {stat('settings.organization.statShops', Math.max(loginBranches, storeBranches), 'shops')}
            {stat('settings.organization.statOnThisDevice', held + 1, 'here')}
            {stat('settings.organization.statPeople', people, 'people')}
          </div>
        ) : null}
        {membership.isHeadquarters ? null : (
          // A branch sees the organisation's shops and sign-in only from the head office.
          <p className="text-muted-foreground text-sm" data-org-read-only>
            {t('settings.organization.headOfficeElsewhere')} {t('settings.organization.readOnlyNote')}
          </p>
        )}
        {membership.isHeadquarters ? (
          <p className="text-muted-foreground text-sm">{t('settings.organization.hqCannotLeave')}</p>
        ) : isPrimaryDevice !== false ? (
          <div>
            <Button variant="outline" onClick={() => { setAsking(true); }} data-org-leave>
              <LogOutIcon className="size-4" aria-hidden />
              {t('settings.organization.leave')}
            </Button>
          </div>
        ) : null}
      </div>
      <ConfirmDialog
        open={asking}
        onOpenChange={setAsking}
        title={t('settings.organization.leaveTitle')}
        confirmText={t('settings.organization.leaveConfirm')}
        onConfirm={() => void leave()}
      />
    </SettingsSection>
  );
}

// ---- the shops card

type ShopChip = 'openNow' | 'settingUp' | 'onThisDevice' | 'notOnThisDevice';

function shopChip(row: BranchRow, activeId: string): ShopChip {
  if (row.isThisDevicesOwnShop ? isOwnWorkspace(activeId) : row.workspace?.id === activeId) return 'openNow';
  if (row.isSettingUp) return 'settingUp';
  if (row.workspace || row.isThisDevicesOwnShop) return 'onThisDevice';
  return 'notOnThisDevice';
}

function LastSeen({ at, now }: { at: string | null; now: number }) {
  const { t } = useI18n();
  const { count, unit } = timeSince(at, now);
  if (unit === 'never') return <>{t('branchPicker.neverSeen')}</>;
  if (unit === 'justNow') return <>{t('common.justNow')}</>;
  return <>{`${String(count)}${t(`common.${unit}`)}`}</>;
}

function ShopsCard({ canAdd, blockers }: { canAdd: boolean; blockers: MessageKey[] }) {
  const { t } = useI18n();
  const { branches, workspaces, ownBusinessId, activeId, busyId, error, loading } = useBranchesStore();
  const [removing, setRemoving] = useState<BranchRow | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [now] = useState(() => Date.now());
  const rows = buildBranchRows(branches, workspaces, ownBusinessId);
  const heldCount = rows.filter((r) => r.workspace !== null || r.isThisDevicesOwnShop).length;
  const open = (id: string) => {
    const reason = useBranchesStore.getState().open(id);
    setNotice(reason ? t(SWITCH_BLOCKED_MESSAGES[reason]) : null);
  };
  return (
    <SettingsSection
      title={t('branches.groupTitle')}
      description={substitute(t('branches.groupDesc'), { held: heldCount, total: rows.length })}
      icon={<StoreIcon />}
      action={
        <HelpButton
          title={t('branches.helpWhatTitle')}
          parts={[
            { title: t('branches.helpWhatTitle'), lines: [t('branches.helpSeparate'), t('branches.helpAdding'), t('branches.helpSwitching'), t('branches.helpBackupNote')] },
            { title: t('branches.helpJoinTitle'), lines: [t('branches.helpApproval')] },
          ]}
        />
      }
    >
      <div className="flex flex-col gap-3" data-org-shops>
        {blockers.length > 0 ? (
          <div className="rounded-md border border-amber-200 bg-amber-50 p-3 text-sm text-amber-900 dark:border-amber-900 dark:bg-amber-950 dark:text-amber-100" data-org-blockers>
            <p className="font-medium">{t('branches.blockedTitle')}</p>
            <ul className="list-disc ps-5">
              {blockers.map((b) => (
                <li key={b}>{t(b)}</li>
              ))}
            </ul>
          </div>
        ) : null}
        <ErrorLine text={error ?? notice} />
        {loading && rows.length === 0 ? <LoaderCircleIcon className="size-5 animate-spin text-muted-foreground" aria-label={t('settings.organization.loading')} /> : null}
        {!loading && rows.length === 0 ? <p className="text-muted-foreground text-sm">{t('branches.empty')}</p> : null}
        <ul className="flex flex-col divide-y rounded-lg border">
          {rows.map((row) => {
            const chip = shopChip(row, activeId);
            const busy = busyId !== null && (busyId === row.businessId || busyId === row.workspace?.id);
            const server = branches.find((b) => b.businessId === row.businessId);
            return (
              <li key={row.businessId} className="flex flex-wrap items-center gap-3 p-3" data-shop-row={row.businessId} data-chip={chip}>
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="truncate font-medium">{row.name}</span>
                    <span className="rounded-full bg-muted px-2 py-0.5 text-xs text-foreground" data-shop-chip>
                      {t(`branches.${chip}`)}
                    </span>
                    {row.isHeadquarters ? (
                      <span className="rounded-full bg-amber-100 px-2 py-0.5 text-xs text-amber-800 dark:bg-amber-900/40 dark:text-amber-200">{t('branches.headOffice')}</span>
                    ) : null}
                  </div>
                  <div className="text-muted-foreground mt-1 flex flex-wrap gap-x-3 text-xs">
                    <span>
                      {t('branchPicker.lastActivity')} <LastSeen at={row.lastSeenAt} now={now} />
                    </span>
                    <span>
                      {row.deviceSeats ?? '—'} {t('branchPicker.devices')}
                    </span>
                    {row.workspace?.addedAt ? <span>{substitute(t('branches.addedOn'), { date: formatDisplayDate(row.workspace.addedAt) })}</span> : null}
                  </div>
                </div>
                <div className="flex gap-2">
                  {server && !row.workspace && !row.isThisDevicesOwnShop ? (
                    <Button size="sm" disabled={!canAdd || busy} onClick={() => void useBranchesStore.getState().add(server)} data-shop-add>
                      {busy ? <LoaderCircleIcon className="size-4 animate-spin" aria-hidden /> : null}
                      {t('branches.addToDevice')}
                    </Button>
                  ) : null}
                  {row.workspace && chip !== 'openNow' ? (
                    <>
                      <Button size="sm" variant="outline" disabled={busy} onClick={() => { open(row.workspace?.id ?? ''); }} data-shop-open>
                        {t(row.isSettingUp ? 'branches.finishSetup' : 'branches.openShop')}
                      </Button>
                      <Button size="sm" variant="ghost" disabled={busy} aria-label={t('branches.remove')} title={t('branches.remove')} onClick={() => { setRemoving(row); }} data-shop-remove>
                        {busy ? <LoaderCircleIcon className="size-4 animate-spin" aria-hidden /> : <Trash2Icon className="size-4" aria-hidden />}
                      </Button>
                    </>
                  ) : null}
                </div>
              </li>
            );
          })}
        </ul>
      </div>
      <ConfirmDialog
        open={removing !== null}
        onOpenChange={(o) => {
          if (!o) setRemoving(null);
        }}
        title={t('branches.removeTitle')}
        description={substitute(t('branches.removeDesc'), { branch: removing?.name ?? '' })}
        confirmText={t('branches.removeConfirm')}
        onConfirm={() => {
          const id = removing?.workspace?.id;
          if (id) void useBranchesStore.getState().remove(id);
        }}
      />
    </SettingsSection>
  );
}

// ---- the head-office login

function SignInForm() {
  const { t } = useI18n();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const busy = useOrganizationStore((s) => s.sessionLoading);
  const submit = async (e?: SyntheticEvent) => {
    e?.preventDefault();
    const checked = checkSignIn(email, password);
    if (!checked.ok) {
      setError(t(checked.error));
      return;
    }
    setError(null);
    try {
      await useOrganizationStore.getState().signIn(checked.value.email, checked.value.password);
      setPassword('');
      // The shops need the login: what was loaded without it is stale now.
      if (isOwnWorkspace() && canManageShops()) void useBranchesStore.getState().load(true);
    } catch (err) {
      setError(errorText(err));
    }
  };
  return (
    <form className="flex flex-col gap-3" onSubmit={(e) => void submit(e)} data-org-sign-in noValidate>
      <Field id="org-login-email" label="settings.organization.email">
        <Input id="org-login-email" type="email" dir="ltr" value={email} autoComplete="username" onChange={(e) => { setEmail(e.target.value); }} />
      </Field>
      <Field id="org-login-password" label="settings.organization.password">
        <Input
          id="org-login-password"
          type="password"
          dir="ltr"
          value={password}
          autoComplete="current-password"
          onChange={(e) => {
            setPassword(e.target.value);
          }}
          onKeyDown={(e) => {
            // Enter submits only once both are filled; an empty field keeps the form as it is.
            if (e.key === 'Enter' && (email.trim() === '' || password === '')) e.preventDefault();
          }}
        />
      </Field>
      <ErrorLine text={error} />
      <Button type="submit" disabled={busy} data-org-sign-in-submit>
        {busy ? <LoaderCircleIcon className="size-4 animate-spin" aria-hidden /> : null}
        {t('settings.organization.signIn')}
      </Button>
    </form>
  );
}

function InviteCodes({ organizationId }: { organizationId: string }) {
  const { t } = useI18n();
  const invites = useOrganizationStore((s) => s.invites);
  const [fresh, setFresh] = useState<{ code: string; invite: OrganizationInvite } | null>(null);
  const [email, setEmail] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
      await useOrganizationStore.getState().loadDetail(organizationId, true);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };
  const inviteBranch = () =>
    run(async () => {
      setFresh(await createOrganizationInvite(organizationId, { kind: 'branch' }));
    });
  const invitePerson = () => {
    const checked = checkSignIn(email, 'x');
    if (!checked.ok) {
      setError(t(checked.error));
      return;
    }
    void run(async () => {
      setFresh(await createOrganizationInvite(organizationId, { kind: 'member', email: checked.value.email, role: 'member' }));
      setEmail('');
    });
  };
  const copy = (code: string) => {
    const clipboard = navigator.clipboard as Clipboard | undefined;
    void clipboard?.writeText(code).then(() => {
      toast(t('settings.organization.copied'));
    }, () => undefined);
  };
  const live = invites.filter((i) => i.live);
  return (
    <div className="flex flex-col gap-3" data-org-invites>
      <h3 className="font-medium">{t('settings.organization.invitesTitle')}</h3>
      <div className="flex flex-wrap items-end gap-2">
        <Button variant="outline" disabled={busy} onClick={() => void inviteBranch()} data-org-invite-branch>
          {t('settings.organization.codeForBranch')}
        </Button>
        <Input
          className="w-56"
          type="email"
          dir="ltr"
          value={email}
          placeholder={t('settings.organization.invitePersonEmail')}
          aria-label={t('settings.organization.invitePersonEmail')}
          onChange={(e) => {
            setEmail(e.target.value);
          }}
        />
        <Button variant="outline" disabled={busy} onClick={invitePerson} data-org-invite-person>
          {t('settings.organization.invitePerson')}
        </Button>
      </div>
      <ErrorLine text={error} />
      {fresh ? (
        <div className="flex flex-wrap items-center gap-3 rounded-md border p-3" data-org-new-code>
          <code className="text-lg font-semibold tracking-widest" dir="ltr">
            {fresh.code}
          </code>
          <Button size="sm" variant="outline" onClick={() => { copy(fresh.code); }}>
            <CopyIcon className="size-4" aria-hidden />
            {t('settings.organization.copyCode')}
          </Button>
          <span className="text-muted-foreground text-sm">
            {fresh.invite.kind === 'member' && fresh.invite.email
              ? substitute(t('settings.organization.codeForPerson'), { email: fresh.invite.email })
              : t('settings.organization.codeOnce')}
          </span>
        </div>
      ) : null}
      {live.length > 0 ? (
        <div>
          <p className="text-muted-foreground text-sm">{t('settings.organization.liveCodes')}</p>
          <ul className="divide-y rounded-lg border">
            {live.map((invite) => (
              <li key={invite.id} className="flex items-center gap-3 p-2 text-sm" data-org-invite={invite.id}>
                <span className="flex-1">{invite.kind === 'branch' ? t('settings.organization.forABranch') : (invite.email ?? '')}</span>
                {invite.expiresAt ? <span className="text-muted-foreground">{substitute(t('settings.organization.expires'), { date: formatDisplayDate(invite.expiresAt) })}</span> : null}
                <Button size="sm" variant="ghost" disabled={busy} onClick={() => void run(() => revokeOrganizationInvite(organizationId, invite.id))}>
                  {t('settings.organization.cancelCode')}
                </Button>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </div>
  );
}

function LoginCard() {
  const { t } = useI18n();
  const { user, organizations, activeOrganizationId, members, sessionError, sessionLoading } = useOrganizationStore();
  const active = organizations.find((o) => o.id === activeOrganizationId);
  const mayInvite = active?.role === 'owner' || active?.role === 'admin';
  return (
    <SettingsSection title={t('settings.organization.accountTitle')} description={t('settings.organization.accountDesc')} icon={<UsersIcon />}>
      <div className="flex flex-col gap-4" data-org-login>
        {!user ? (
          <>
            <ErrorLine text={sessionError} />
            <SignInForm />
          </>
        ) : (
          <>
            <div className="flex flex-wrap items-center gap-2">
              <span className="flex-1 text-sm" data-org-signed-in dir="auto">
                {substitute(t('settings.organization.signedInAs'), { email: user.email })}
              </span>
              <Button size="sm" variant="outline" onClick={() => void useOrganizationStore.getState().signOut()} data-org-sign-out>
                {t('settings.organization.signOut')}
              </Button>
            </div>
            <ErrorLine text={sessionError} />
            {organizations.length > 1 ? (
              <div className="flex flex-wrap gap-2">
                {organizations.map((o) => (
                  <Button key={o.id} size="sm" variant={o.id === activeOrganizationId ? 'default' : 'outline'} onClick={() => void useOrganizationStore.getState().selectOrganization(o.id)}>
                    {o.name}
                  </Button>
                ))}
              </div>
            ) : null}
            {sessionLoading ? <LoaderCircleIcon className="size-5 animate-spin text-muted-foreground" aria-hidden /> : null}
            <div>
              <h3 className="font-medium">{t('settings.organization.peopleTitle')}</h3>
              <ul className="divide-y rounded-lg border" data-org-people>
                {members.map((m) => (
                  <li key={m.userId} className="flex items-center gap-3 p-2 text-sm">
                    <span className="flex-1">
                      {m.name || m.email} <span className="text-muted-foreground" dir="ltr">{m.name ? m.email : ''}</span>
                    </span>
                    <span className="rounded-full bg-muted px-2 py-0.5 text-xs">{t(`settings.organization.role.${m.role}`)}</span>
                  </li>
                ))}
              </ul>
            </div>
            {mayInvite && activeOrganizationId ? <InviteCodes organizationId={activeOrganizationId} /> : null}
          </>
        )}
      </div>
    </SettingsSection>
  );
}

// ---- the tab

export function OrganizationPanel() {
  const { t } = useI18n();
  const manageBranches = usePermission('manage_branches');
  const { membership, membershipLoading, membershipError, isPrimaryDevice } = useOrganizationStore();
  const orgRole = useOrganizationStore((s) => s.organizations.find((o) => o.id === s.activeOrganizationId)?.role ?? null);
  const storeRole = useBranchesStore((s) => s.orgRole);
  const isHeadquarters = membership?.isHeadquarters === true;
  const ownShop = isOwnWorkspace();
  const shopsAllowed = manageBranches && isHeadquarters && ownShop && canManageShops();

  const reload = async (silent: boolean) => {
    const store = useOrganizationStore.getState();
    await store.loadMembership(silent);
    const next = useOrganizationStore.getState().membership;
    if (manageBranches && next?.isHeadquarters) {
      await store.restoreSession();
      if (isOwnWorkspace() && canManageShops()) await useBranchesStore.getState().load(silent);
    }
  };

  useEffect(() => {
    void reload(false);
    // The tab loads once per opening; "Refresh" reloads on demand.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const role = orgRole ?? storeRole;
  const blockers: MessageKey[] = [];
  if (!membership?.organization) blockers.push('branches.blockedNoOrganization');
  if (role !== 'owner' && role !== 'admin') blockers.push('branches.blockedNotOrgAdmin');
  if (!isHeadquarters) blockers.push('branches.blockedNotHeadquarters');
  if (isPrimaryDevice === false) blockers.push('branches.blockedNotPrimaryDevice');
  const organizationId = membership?.organization?.id ?? null;
  // The store's organisation is what a new branch is registered under; a login's organisation may differ.
  const canAdd = manageBranches && blockers.length === 0 && organizationId !== null;

  return (
    <div className="flex flex-col gap-4" data-org-panel>
      <div className="flex items-start gap-3">
        <p className="text-muted-foreground flex-1 text-sm">{t('settings.organization.subtitle')}</p>
        <Button variant="outline" size="sm" onClick={() => void reload(true)} aria-label={t('common.refresh')} data-org-refresh>
          <RefreshCwIcon className={membershipLoading ? 'size-4 animate-spin' : 'size-4'} aria-hidden />
          {t('common.refresh')}
        </Button>
      </div>
      {membershipLoading && !membership ? (
        <p className="text-muted-foreground flex items-center gap-2 text-sm">
          <LoaderCircleIcon className="size-4 animate-spin" aria-hidden />
          {t('settings.organization.loading')}
        </p>
      ) : null}
      <ErrorLine text={membershipError} onRetry={() => void reload(false)} />
      {membership?.organization ? <MembershipCard showCounts={shopsAllowed} /> : null}
      {membership && !membership.organization ? <SetupCard onChanged={() => void reload(true)} /> : null}
      {shopsAllowed ? <ShopsCard canAdd={canAdd} blockers={blockers} /> : null}
      {manageBranches && isHeadquarters ? <LoginCard /> : null}
    </div>
  );
}
