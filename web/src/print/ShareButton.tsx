/**
 * The share button of the print views: a generic share, or straight to
 * WhatsApp when the party has a valid phone and the device has the app.
 */
import { MessageCircle, Share2 } from 'lucide-react';
import { useState } from 'react';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import { useI18n } from '../i18n';
import { parsePhone, phoneDigitsForStorage } from '../phone';
import { useTextDisplayFormat } from '../settings/store';
import { Button } from '../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../ui/dialog';
import { installedWhatsAppApps, type WhatsAppTarget } from './mobile';

export interface SharePartyInfo {
  name: string;
  phone?: string | null;
}

export interface ShareButtonProps {
  onShare: (target?: WhatsAppTarget) => void;
  party?: SharePartyInfo | null;
  disabled?: boolean;
}

function spacedPhone(digits: string, country: string | null | undefined): string {
  const p = parsePhone(`+${digits}`, country);
  const national = p.national.length > 6 ? `${p.national.slice(0, 3)} ${p.national.slice(3)}` : p.national;
  return `+${p.country.dial} ${national}`;
}

export function ShareButton({ onShare, party, disabled }: ShareButtonProps) {
  const { t } = useI18n();
  const country = useBusinessSettingsStore((s) => s.business?.country);
  const display = useTextDisplayFormat();
  const [asking, setAsking] = useState<{ flavour: string; pkg: string }[] | null>(null);
  const phone = party?.phone ? phoneDigitsForStorage(party.phone, country) : '';
  const whatsapp = phone !== '' && installedWhatsAppApps().length > 0;

  const onClick = () => {
    const apps = phone ? installedWhatsAppApps() : [];
    const [only] = apps;
    if (!only) onShare();
    else if (apps.length === 1) onShare({ pkg: only.pkg, phone });
    else setAsking(apps);
  };
  const choose = (target?: WhatsAppTarget) => {
    setAsking(null);
    onShare(target);
  };

  const title = whatsapp ? t('share.toWhatsApp') : t('common.share');
  return (
    <>
      <Button variant="outline" size="icon" title={title} aria-label={title} disabled={disabled} onClick={onClick} data-share-button>
        {whatsapp ? <MessageCircle /> : <Share2 />}
      </Button>
      <Dialog open={asking !== null} onOpenChange={(open) => { if (!open) setAsking(null); }}>
        <DialogContent className="sm:max-w-sm">
          <DialogHeader>
            <DialogTitle>{t('share.whichWhatsApp')}</DialogTitle>
            <DialogDescription>
              {display(party?.name)}
              {phone && <span dir="ltr">{` • ${spacedPhone(phone, country)}`}</span>}
            </DialogDescription>
          </DialogHeader>
          <div className="flex flex-col gap-2">
            {asking?.map((app, i) => (
              <Button key={app.pkg} autoFocus={i === 0} onClick={() => { choose({ pkg: app.pkg, phone }); }}>
                {app.flavour === 'business' ? t('share.whatsappBusiness') : t('share.whatsappPersonal')}
              </Button>
            ))}
            <Button variant="outline" onClick={() => { choose(); }}>
              {t('share.otherApps')}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </>
  );
}
