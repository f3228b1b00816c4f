export type LogLevel = 'debug' | 'info' | 'warn' | 'error';

/** One diagnostics record; the field names are stored and exported as they are. */
export interface LogEntry {
  /** Assigned by the store on insert; absent before and in exported files. */
  id?: number;
  ts: number;
  lvl: LogLevel;
  scope: string;
  msg: string;
  sid: string;
  rep?: number;
  route?: string;
  user?: string;
  ws?: string;
  stack?: string;
  data?: unknown;
}
