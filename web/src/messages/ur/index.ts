/**
 * Urdu, in Arabic script, right to left. One file per namespace, assembled here in catalogue order;
 * English-only keys are left out and show their English text.
 */
import type { TranslationCatalogue } from '../types';
import { common } from './common';
import { nav } from './nav';
import { payments } from './payments';
import { notifications } from './notifications';
import { rightbar } from './rightbar';
import { importData } from './importData';
import { serial } from './serial';
import { regions } from './regions';
import { expenses } from './expenses';
import { returns } from './returns';
import { orders } from './orders';
import { settings } from './settings';
import { layout } from './layout';
import { dataTable } from './dataTable';
import { auth } from './auth';
import { reports } from './reports';
import { serviceErrors } from './serviceErrors';

export const ur: TranslationCatalogue = {
  common,
  nav,
  payments,
  notifications,
  rightbar,
  importData,
  serial,
  regions,
  expenses,
  returns,
  orders,
  settings,
  layout,
  dataTable,
  auth,
  reports,
  serviceErrors,
};
