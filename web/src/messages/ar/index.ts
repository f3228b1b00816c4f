/**
 * Arabic, right to left. One file per namespace, assembled here in catalogue order;
 * English-only keys are left out and show their English text.
 */
import type { TranslationCatalogue } from '../types';
import { common } from './common';
import { nav } from './nav';
import { dashboard } from './dashboard';
import { search } from './search';
import { payments } from './payments';
import { notifications } from './notifications';
import { rightbar } from './rightbar';
import { pos } from './pos';
import { products } from './products';
import { importData } from './importData';
import { catalog } from './catalog';
import { serial } from './serial';
import { stocks } from './stocks';
import { sales } from './sales';
import { regions } from './regions';
import { customers } from './customers';
import { suppliers } from './suppliers';
import { purchases } from './purchases';
import { exchanges } from './exchanges';
import { accounts } from './accounts';
import { expenses } from './expenses';
import { returns } from './returns';
import { orders } from './orders';
import { settings } from './settings';
import { users } from './users';
import { roles } from './roles';
import { layout } from './layout';
import { dnd } from './dnd';
import { dataTable } from './dataTable';
import { receipt } from './receipt';
import { regNumbers } from './regNumbers';
import { ivra } from './ivra';
import { auth } from './auth';
import { recipes } from './recipes';
import { manufacturing } from './manufacturing';
import { productions } from './productions';
import { reports } from './reports';
import { deviceEvicted } from './deviceEvicted';
import { updates } from './updates';
import { invoicePrint } from './invoicePrint';
import { iconPicker } from './iconPicker';
import { fileExport } from './fileExport';
import { mediaViewer } from './mediaViewer';
import { mediaUploader } from './mediaUploader';
import { splash } from './splash';
import { printableTable } from './printableTable';
import { units } from './units';
import { businessModel } from './businessModel';
import { capabilities } from './capabilities';
import { itemTags } from './itemTags';
import { buyer } from './buyer';
import { businessModels } from './businessModels';
import { businessTypes } from './businessTypes';
import { recycleBin } from './recycleBin';
import { permissions } from './permissions';
import { expenseCategories } from './expenseCategories';
import { customerCategories } from './customerCategories';
import { featureIcons } from './featureIcons';
import { workspace } from './workspace';
import { branchPicker } from './branchPicker';
import { branches } from './branches';
import { taxation } from './taxation';
import { setup } from './setup';
import { restoreBackup } from './restoreBackup';
import { sync } from './sync';
import { serviceErrors } from './serviceErrors';
import { phone } from './phone';
import { share } from './share';

export const ar: TranslationCatalogue = {
  common,
  nav,
  dashboard,
  search,
  payments,
  notifications,
  rightbar,
  pos,
  products,
  importData,
  catalog,
  serial,
  stocks,
  sales,
  regions,
  customers,
  suppliers,
  purchases,
  exchanges,
  accounts,
  expenses,
  returns,
  orders,
  settings,
  users,
  roles,
  layout,
  dnd,
  dataTable,
  receipt,
  regNumbers,
  ivra,
  auth,
  recipes,
  manufacturing,
  productions,
  reports,
  deviceEvicted,
  updates,
  invoicePrint,
  iconPicker,
  fileExport,
  mediaViewer,
  mediaUploader,
  splash,
  printableTable,
  units,
  businessModel,
  capabilities,
  itemTags,
  buyer,
  businessModels,
  businessTypes,
  recycleBin,
  permissions,
  expenseCategories,
  customerCategories,
  featureIcons,
  workspace,
  branchPicker,
  branches,
  taxation,
  setup,
  restoreBackup,
  sync,
  serviceErrors,
  phone,
  share,
};
