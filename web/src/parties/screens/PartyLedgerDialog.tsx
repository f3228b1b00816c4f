/**
 * One party's ledger as a dialog over whatever screen is showing (the
 * address dialogs "customer-transactions" and "supplier-transactions"): its
 * name, its ledger panel, and a way on to its payment desk to add an entry.
 * A party that is not found shows the ledger title alone with the empty
 * panel, never another party's rows.
 */
import { ExternalLinkIcon } from 'lucide-react';
import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui/dialog';
import type { PartyKind } from '../../ledger/partyLedger';
import { useCustomerStore } from '../customerStore';
import { useSupplierStore } from '../supplierStore';
import { PartyLedgerPanel } from './PartyLedgerPanel';
import { useParty } from './PartyStanding';

export function PartyLedgerDialog({ kind, partyId, onClose }: { kind: PartyKind; partyId: string; onClose: () => void }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const party = useParty(kind, partyId);
  useEffect(() => {
    // Opened from any screen: the party list may not be loaded yet.
    if (party) return;
    void (kind === 'customer' ? useCustomerStore.getState().fetchCustomers() : useSupplierStore.getState().fetchSuppliers());
  }, [kind, party]);
  const desk = kind === 'customer' ? `/payments/customers?customer=${encodeURIComponent(partyId)}` : `/payments/suppliers?supplier=${encodeURIComponent(partyId)}`;
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
    >
      <DialogContent className="sm:max-w-5xl" data-party-ledger-dialog={kind}>
        <DialogHeader>
          <DialogTitle>
            {party ? <bdi>{party.name}</bdi> : t(kind === 'customer' ? 'customers.ledgerTitle' : 'suppliers.ledgerTitle')}
          </DialogTitle>
          <DialogDescription>{t(kind === 'customer' ? 'customers.ledgerTitle' : 'suppliers.ledgerTitle')}</DialogDescription>
        </DialogHeader>
        <div className="min-h-0 overflow-y-auto">
          <PartyLedgerPanel kind={kind} partyId={partyId} />
        </div>
        <div className="flex justify-end">
          <Button variant="outline" size="sm" onClick={() => { void navigate(desk); }} data-open-desk>
            <ExternalLinkIcon aria-hidden />
            {t('nav.payments')}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
