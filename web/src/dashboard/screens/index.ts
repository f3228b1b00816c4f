/** The dashboard's screens; importing them plugs the add-card dialog into its address. */
import { DIALOG_IDS, registerDialogRender } from '../../dialogs';
import { createElement } from 'react';
import { AddWidgetDialog } from './AddWidgetDialog';

export { DashboardPage } from './DashboardPage';

registerDialogRender(DIALOG_IDS.dashboardAddWidget, (close) => createElement(AddWidgetDialog, { onClose: close }));
