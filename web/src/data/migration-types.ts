/** One numbered migration of the database. */
export interface MigrationEntry {
  /** Unique, ascending in list order; gaps are allowed. */
  readonly version: number;
  /** Stored in `_migrations.description` and compared on every start. */
  readonly description: string;
  /** The statements, run one by one in order; empty for a retired version. */
  readonly sql: readonly string[];
  /**
   * True when the version changes nothing a captured statement of another
   * device can name (indexes, device-local tables, retired objects, data
   * fixes every device runs itself); absent means false.
   */
  readonly localOnly?: boolean;
}
