import { useSearchParams } from 'react-router';
import { useCapability, usePermission } from '../access';
import { getDialogParam, getOpenDialogId } from './address';
import { isDialogId } from './ids';
import { DIALOG_HOST_ROUTES, DIALOG_SHELL_CONTENT } from './routes';
import { DialogRoute } from './DialogRoute';

/**
 * Renders the dialog the address names, over whatever page is showing.
 * Mounted once by the root for a signed-in user. An unknown id, a missing
 * required parameter or a refused permission or capability shows nothing
 * and leaves the address as it is.
 */
export function DialogHost() {
  const [searchParams] = useSearchParams();
  const raw = getOpenDialogId(searchParams);
  const id = isDialogId(raw) ? raw : undefined;
  const route = id ? DIALOG_HOST_ROUTES[id] : undefined;
  // Both hooks run on every render; an entry without a permission or capability ignores its answer.
  const permitted = usePermission(route?.permission ?? '');
  const capable = useCapability(route?.capability ?? '');
  if (!id || !route) return null;
  if ((route.permission && !permitted) || (route.capability && !capable)) return null;
  for (const [key, rule] of Object.entries(route.params)) {
    if (rule === 'required' && !getDialogParam(searchParams, key)) return null;
  }
  const shell = DIALOG_SHELL_CONTENT[id];
  return (
    <DialogRoute
      key={`${id}:${getDialogParam(searchParams, 'id') ?? ''}`}
      fallbackPath={route.fallbackPath ?? ''}
      useDialogShell={shell !== undefined}
      contentClassName={shell}
    >
      {(close) => route.render(close, searchParams)}
    </DialogRoute>
  );
}
