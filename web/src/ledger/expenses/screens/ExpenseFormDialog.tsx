/**
 * Adds or edits an expense, and pays a staff member's salary ("salary-pay":
 * add mode with the person given). With payment accounts the money's
 * account is picked and the method follows its kind; without them the
 * method is picked and the service takes its default account. A salary
 * category turns the reference into a search over the active staff. A cash
 * expense added while the user's shift is open is recorded against it.
 * The salary proposal (the salary category, the person as staff member and
 * as "Paid to", their salary as the amount) fills the form once, and only
 * while the user has touched nothing.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useUserStore } from '../../../access';
import { roleLabel } from '../../../access/roleLabel';
import { useAuthStore } from '../../../auth/store';
import { useI18n } from '../../../i18n';
import { addDaysToYmd, dbTimeToLocalYmd } from '../../../lib/dates';
import { formatMoneyPlain } from '../../../lib/money';
import { useShiftStore } from '../../shifts/shiftStore';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';
import { Field, FieldError, FieldLabel, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Textarea } from '../../../ui/form';
import { DateField } from '../../../ui/DateField';
import { SearchSelect, type SuggestionItem } from '../../../ui/search-select';
import { ledgerToday } from '../../clock';
import { accountKindForMethod, methodForAccountKind } from '../../direction';
import { AccountPicker } from '../../screens/AccountPicker';
import { MoneyAccountPicker } from '../../screens/MoneyAccountPicker';
import { useTenderAccounts } from '../../screens/useTenderAccounts';
import { isSalaryCategory, type ExpenseCategory } from '../categories';
import { EXPENSE_METHODS, type Expense, type ExpenseMethod } from '../expenses';
import { useExpenseStore } from '../store';
import { CategoryIcon } from './categoryIcons';
import { expenseErrorText, MAX_NOTE_LENGTH, MAX_REFERENCE_LENGTH, readExpenseAmount } from './expenseText';

export interface ExpenseFormDialogProps {
  mode: 'add' | 'edit';
  expenseId?: string | null;
  /** The staff member whose salary this add pays. */
  staffUserId?: string | null;
  onClose: () => void;
}

export function ExpenseFormDialog({ mode, expenseId, staffUserId, onClose }: ExpenseFormDialogProps) {
  const [expense, setExpense] = useState<Expense | null | undefined>(undefined);
  useEffect(() => {
    void useExpenseStore.getState().fetchCategories();
    useUserStore
      .getState()
      .fetchUsers()
      .catch((err: unknown) => {
        console.error('[ExpenseStore] Failed to load staff:', err);
      });
  }, []);
  useEffect(() => {
    if (mode !== 'edit' || !expenseId) return;
    let live = true;
    useExpenseStore
      .getState()
      .ensureExpenseLoaded(expenseId)
      .then((found) => {
        if (live) setExpense(found);
      })
      .catch((err: unknown) => {
        console.error('[ExpenseStore] Failed to load expenses:', err);
        if (live) setExpense(null);
      });
    return () => {
      live = false;
    };
  }, [mode, expenseId]);
  // The edit form opens once the expense is loaded, filled from it.
  if (mode === 'edit' && !expense) return null;
  return <ExpenseForm mode={mode} expense={expense ?? null} staffUserId={mode === 'add' ? (staffUserId ?? null) : null} onClose={onClose} />;
}

type Errors = Partial<Record<'amount' | 'category' | 'date' | 'reference' | 'vendor' | 'note' | 'account' | 'form', string>>;

/** The method saved with an account: the form's own when it is of the account's kind, else the kind's method. */
export function methodForAccount(formMethod: ExpenseMethod, accountKind: string | null | undefined): ExpenseMethod {
  return accountKindForMethod(formMethod) === accountKind ? formMethod : methodForAccountKind(accountKind);
}

/** The date the form shows: a stored date as it is, a stored time as its local date. */
function shownDate(expense: Expense): string {
  const stored = expense.paid_at ?? '';
  if (stored.length === 10) return stored;
  return dbTimeToLocalYmd(stored ? stored : expense.created_at) || ledgerToday();
}

interface StaffChoice {
  id: string;
  name: string;
  job_title: string;
  role_name: string;
  can_login: boolean;
}

function ExpenseForm({ mode, expense, staffUserId, onClose }: { mode: 'add' | 'edit'; expense: Expense | null; staffUserId: string | null; onClose: () => void }) {
  const { t } = useI18n();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const activeShift = useShiftStore((s) => s.activeShift);
  const categories = useExpenseStore((s) => s.categories);
  const users = useUserStore((s) => s.users);
  const { manual, options, all } = useTenderAccounts();

  const storedMethod: ExpenseMethod = expense?.payment_method ?? 'cash';
  const [amount, setAmount] = useState(expense ? formatMoneyPlain(expense.amount_cents) : '');
  const [categoryId, setCategoryId] = useState<string | null>(expense?.category_id ?? null);
  const [categoryText, setCategoryText] = useState(expense?.category_name ?? '');
  const [method, setMethod] = useState<ExpenseMethod>(storedMethod);
  const [accountId, setAccountId] = useState<string | null>(expense?.account_id ?? null);
  const [reference, setReference] = useState(expense?.reference ?? '');
  const [staffId, setStaffId] = useState<string | null>(expense?.staff_user_id ?? null);
  const [vendor, setVendor] = useState(expense?.vendor_name ?? '');
  const [paidAt, setPaidAt] = useState(expense ? shownDate(expense) : ledgerToday());
  const [note, setNote] = useState(expense?.note ?? '');
  const [errors, setErrors] = useState<Errors>({});
  const [busy, setBusy] = useState(false);
  const touched = useRef(false);
  const proposed = useRef(false);
  const touch = () => {
    touched.current = true;
  };

  const activeCategories = useMemo(
    () => categories.filter((c) => c.active || c.id === expense?.category_id),
    [categories, expense?.category_id],
  );
  const category = categories.find((c) => c.id === categoryId) ?? null;
  const salary = isSalaryCategory(category);

  const staff = useMemo<StaffChoice[]>(
    () =>
      users
        .filter((u) => u.active)
        .map((u) => ({ id: u.id, name: u.name, job_title: u.job_title ?? '', role_name: u.can_login ? roleLabel(t, u.role) : '', can_login: u.can_login })),
    [users, t],
  );

  // The person paid: from the staff list, which reads them in once when it has not brought them yet.
  const person = staffUserId ? (users.find((u) => u.id === staffUserId) ?? null) : null;
  const listed = person !== null;
  useEffect(() => {
    if (!staffUserId || listed) return;
    useUserStore
      .getState()
      .ensureUserLoaded(staffUserId)
      .catch((err: unknown) => {
        console.error('[ExpenseStore] Failed to load the staff member:', err);
      });
  }, [staffUserId, listed]);

  // The salary proposal: once, and only while the form is untouched.
  useEffect(() => {
    if (!staffUserId || proposed.current || touched.current || !categories.length) return;
    if (!person) return;
    proposed.current = true;
    // The proposal follows data that arrives after the form opened; it runs once (guarded above).
    const salaryCategory = categories.find((c: ExpenseCategory) => c.active && isSalaryCategory(c));
    if (salaryCategory) {
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setCategoryId(salaryCategory.id);
      setCategoryText(salaryCategory.name);
    }
    setReference(person.name);
    setStaffId(person.id);
    // The money goes to the person: "Paid to" names them, as the list and the printed report show it.
    setVendor(person.name);
    if (person.salary_cents > 0) setAmount(formatMoneyPlain(person.salary_cents));
  }, [staffUserId, categories, person]);

  const reading = readExpenseAmount(amount);
  const amountCents = 'cents' in reading ? reading.cents : 0;
  const chosenAccount = accountId ? (all.find((a) => a.id === accountId) ?? options.find((a) => a.id === accountId)) : undefined;
  const formMethod: ExpenseMethod = mode === 'edit' ? storedMethod : 'cash';
  const savedMethod: ExpenseMethod = manual ? (chosenAccount ? methodForAccount(formMethod, chosenAccount.payment_kind) : formMethod) : method;
  const onShift = mode === 'add' && savedMethod === 'cash' && activeShift ? activeShift : null;

  const categoryItems = useMemo<SuggestionItem[]>(
    () => activeCategories.map((c) => ({ id: c.id, name: c.name, icon: <CategoryIcon icon={c.icon} /> })),
    [activeCategories],
  );
  const chosenCategoryItem = category ? { id: category.id, name: category.name } : null;
  const staffItem = (s: StaffChoice): SuggestionItem => ({ id: s.id, name: s.name, ...(s.job_title || s.role_name ? { meta: s.job_title || s.role_name } : {}) });
  const chosenStaff = staff.find((s) => s.id === staffId);

  const validate = (): Errors => {
    const next: Errors = {};
    if ('error' in reading) next.amount = t(reading.error === 'tooLarge' ? 'expenses.amountTooLarge' : 'expenses.amountInvalid');
    if (!categoryId) next.category = t('expenses.categoryRequired');
    if (!paidAt) next.date = t('expenses.dateRequired');
    if (reference.trim().length > MAX_REFERENCE_LENGTH) next.reference = t('expenses.textTooLong');
    if (vendor.trim().length > MAX_REFERENCE_LENGTH) next.vendor = t('expenses.textTooLong');
    if (note.trim().length > MAX_NOTE_LENGTH) next.note = t('expenses.textTooLong');
    if (manual && !accountId) next.account = t('accounts.picker.required');
    return next;
  };

  const save = async () => {
    const found = validate();
    setErrors(found);
    if (Object.keys(found).length) return;
    setBusy(true);
    const fields = {
      amount_cents: amountCents,
      category_id: categoryId,
      payment_method: savedMethod,
      account_id: accountId,
      paid_at: paidAt,
      vendor_name: vendor,
      reference,
      // Only a salary names the person paid.
      staff_user_id: salary ? staffId : null,
      note,
    };
    try {
      const store = useExpenseStore.getState();
      if (mode === 'add') await store.addExpense({ ...fields, user_id: userId, shift_id: onShift?.id ?? null });
      else if (expense) await store.editExpense(expense.id, fields);
      onClose();
    } catch (err) {
      setErrors({ form: expenseErrorText(err, t) });
      setBusy(false);
    }
  };

  const quickDays = [
    ['expenses.dateQuick.today', 0],
    ['expenses.dateQuick.yesterday', 1],
    ['expenses.dateQuick.twoDaysAgo', 2],
  ] as const;

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-lg" data-expense-form={mode}>
        <DialogHeader>
          <DialogTitle>{t(mode === 'add' ? 'expenses.addTitle' : 'expenses.editTitle')}</DialogTitle>
          <DialogDescription>{t(mode === 'add' ? 'expenses.addDesc' : 'expenses.editDesc')}</DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-3"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <div className="grid gap-3 sm:grid-cols-2">
            <Field data-invalid={errors.amount ? true : undefined}>
              <FieldLabel htmlFor="expense-amount">{t('expenses.amount')} *</FieldLabel>
              <Input
                id="expense-amount"
                inputMode="decimal"
                dir="ltr"
                value={amount}
                disabled={busy}
                autoFocus
                aria-invalid={errors.amount ? true : undefined}
                onChange={(e) => {
                  touch();
                  setAmount(e.target.value);
                }}
              />
              {errors.amount ? <FieldError>{errors.amount}</FieldError> : null}
            </Field>
            <Field data-invalid={errors.category ? true : undefined} data-expense-category>
              <FieldLabel htmlFor="expense-category">{t('expenses.category')} *</FieldLabel>
              <SearchSelect
                id="expense-category"
                aria-label={t('expenses.category')}
                items={categoryItems}
                value={chosenCategoryItem}
                inputValue={categoryText}
                openOnEmpty
                disabled={busy}
                error={Boolean(errors.category)}
                placeholder={t('expenses.categorySearchPlaceholder')}
                onInputChange={(text) => {
                  touch();
                  setCategoryText(text);
                  if (category && category.name !== text) setCategoryId(null);
                }}
                onSelect={(item) => {
                  touch();
                  setCategoryId(item?.id ?? null);
                  setCategoryText(item?.name ?? '');
                }}
              />
              {errors.category ? <FieldError>{errors.category}</FieldError> : null}
            </Field>
          </div>

          {manual ? (
            <MoneyAccountPicker
              value={accountId}
              onChange={setAccountId}
              direction="out"
              amountCents={amountCents}
              preferKind={mode === 'edit' ? accountKindForMethod(storedMethod) : null}
              required
              error={errors.account ?? null}
              disabled={busy}
            />
          ) : (
            <div className="grid gap-3 sm:grid-cols-2">
              <Field>
                <FieldLabel htmlFor="expense-method">{t('expenses.paymentMethod')}</FieldLabel>
                <Select
                  value={method}
                  disabled={busy}
                  onValueChange={(v) => {
                    touch();
                    setMethod(v as ExpenseMethod);
                  }}
                >
                  <SelectTrigger id="expense-method" className="w-full" data-expense-method>
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {EXPENSE_METHODS.map((m) => (
                      <SelectItem key={m} value={m}>
                        {t(`expenses.method.${m}`)}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </Field>
              <AccountPicker value={accountId} onChange={setAccountId} kind={accountKindForMethod(method)} label={t('accounts.picker.paidFrom')} disabled={busy} />
            </div>
          )}

          <div className="grid gap-3 sm:grid-cols-2">
            {salary ? (
              <Field data-invalid={errors.reference ? true : undefined} data-expense-employee>
                <FieldLabel htmlFor="expense-employee">{t('expenses.employee')}</FieldLabel>
                <SearchSelect
                  id="expense-employee"
                  aria-label={t('expenses.employee')}
                  rawItems={staff}
                  toItem={staffItem}
                  searchKeys={['name', 'job_title', 'role_name']}
                  value={chosenStaff ? staffItem(chosenStaff) : null}
                  inputValue={reference}
                  openOnEmpty
                  disabled={busy}
                  placeholder={t('expenses.employeePlaceholder')}
                  onInputChange={(text) => {
                    touch();
                    setReference(text);
                    if (chosenStaff && chosenStaff.name !== text) setStaffId(null);
                  }}
                  onSelect={(item) => {
                    touch();
                    setStaffId(item?.id ?? null);
                    setReference(item?.name ?? '');
                  }}
                />
                {errors.reference ? <FieldError>{errors.reference}</FieldError> : null}
              </Field>
            ) : (
              <Field data-invalid={errors.reference ? true : undefined}>
                <FieldLabel htmlFor="expense-reference">{t('expenses.reference')}</FieldLabel>
                <Input
                  id="expense-reference"
                  value={reference}
                  disabled={busy}
                  placeholder={t('expenses.referencePlaceholder')}
                  onChange={(e) => {
                    touch();
                    setReference(e.target.value);
                  }}
                />
                {errors.reference ? <FieldError>{errors.reference}</FieldError> : null}
              </Field>
            )}
            <Field data-invalid={errors.vendor ? true : undefined}>
              <FieldLabel htmlFor="expense-vendor">{t('expenses.vendor')}</FieldLabel>
              <Input
                id="expense-vendor"
                value={vendor}
                disabled={busy}
                placeholder={t('expenses.vendorPlaceholder')}
                onChange={(e) => {
                  touch();
                  setVendor(e.target.value);
                }}
              />
              {errors.vendor ? <FieldError>{errors.vendor}</FieldError> : null}
            </Field>
          </div>

          <Field data-invalid={errors.date ? true : undefined}>
            <FieldLabel htmlFor="expense-date">{t('expenses.paidAt')} *</FieldLabel>
            <div className="flex flex-wrap items-center gap-2">
              {quickDays.map(([key, back]) => {
                const day = addDaysToYmd(ledgerToday(), -back);
                return (
                  <Button
                    key={key}
                    type="button"
                    size="sm"
                    variant={paidAt === day ? 'default' : 'outline'}
                    aria-pressed={paidAt === day}
                    disabled={busy}
                    onClick={() => {
                      touch();
                      setPaidAt(day);
                    }}
                  >
                    {t(key)}
                  </Button>
                );
              })}
              <DateField
                id="expense-date"
                className="w-auto"
                value={paidAt}
                disabled={busy}
                onChange={(day) => {
                  touch();
                  setPaidAt(day);
                }}
              />
            </div>
            {errors.date ? <FieldError>{errors.date}</FieldError> : null}
          </Field>

          <Field data-invalid={errors.note ? true : undefined}>
            <FieldLabel htmlFor="expense-note">{t('expenses.note')}</FieldLabel>
            <Textarea
              id="expense-note"
              rows={2}
              value={note}
              disabled={busy}
              placeholder={t('expenses.notePlaceholder')}
              onChange={(e) => {
                touch();
                setNote(e.target.value);
              }}
            />
            {errors.note ? <FieldError>{errors.note}</FieldError> : null}
          </Field>

          {onShift ? (
            <p role="status" className="text-sm text-muted-foreground" data-petty-cash>
              {t('expenses.pettyCashHint')}
            </p>
          ) : null}
          {errors.form ? (
            <p role="alert" className="text-sm text-destructive">
              {errors.form}
            </p>
          ) : null}
          <DialogFooter>
            <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={busy} data-expense-save>
              {t('common.save')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
