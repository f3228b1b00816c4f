/** Expenses and salaries: the services, the page-wide store and the report figures; the screens are in screens/. */
export * from './errors';
export * from './categories';
export * from './expenses';
export * from './store';
export * from './report';
export * from './liveRefresh';
