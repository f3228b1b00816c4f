/** The purchasing subsystem's services built so far: payments to suppliers and their last costs. */
export * from './lastCosts';
export * from './payments';
