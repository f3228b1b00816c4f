/**
 * A print that failed. The sale, invoice or report behind it stands; the
 * user is told the print did not happen, with the reason, so the paper is
 * asked for again instead of being taken as given.
 */
import { translate } from '../i18n';
import { screenErrorText } from '../lib/errorTexts';
import { useToastStore } from '../ui/toasts';

export function tellPrintFailed(logAs: string, error: unknown): void {
  console.error(logAs, error);
  const reason = screenErrorText(error, translate('common.somethingWentWrong'));
  useToastStore.getState().show(`${translate('settings.printing.printFailed')}${reason}`, 'error');
}
