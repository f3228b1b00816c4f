export { DIALOG_IDS, isDialogId } from './ids';
export type { DialogId } from './ids';
export {
  backgroundLocationOf,
  clearDialogParams,
  dialogLocation,
  getDialogParam,
  getOpenDialogId,
  openDialog,
  useOpenDialog,
} from './address';
export type { BackgroundLocation, DialogNavigationState, DialogParams } from './address';
export { DIALOG_HOST_ROUTES, hasDialogRender, registerDialogRender } from './routes';
export type { DialogHostRoute, DialogParamRule, DialogRender } from './routes';
export { DialogRoute, useCloseDialogRoute } from './DialogRoute';
export type { DialogRouteProps } from './DialogRoute';
export { DialogHost } from './DialogHost';
export { DialogLink } from './DialogLink';
export type { DialogLinkProps } from './DialogLink';
