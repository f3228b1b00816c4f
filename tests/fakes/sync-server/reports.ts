/**
 * The account service's usage reports, served by the fake sync server on
 * the same address: POST "/api/reports" takes a device's report and answers
 * {accepted, reason, intervalHours, checkMinutes}; GET "/api/reports/pending"
 * answers {forced, intervalHours, checkMinutes}. Both take the device
 * credential as bearer (the fake's device tokens).
 *
 * What a client relies on: a report that comes sooner than the business's
 * interval after the device's last accepted one is not recorded (reason
 * "too_soon") unless support asked for a census; an accepted report ends a
 * pending census. Tests set the spacings, ask for a census, or make every
 * report refused with a reason of their choosing; faults (429, 500, resets)
 * come from the server's route switches, as on its other routes.
 */

export type ReportRoute = 'report' | 'report-pending';

export const REPORT_ROUTES: ReadonlySet<string> = new Set<ReportRoute>(['report', 'report-pending']);

export function reportRouteOf(method: string, path: string): ReportRoute | undefined {
  if (path === '/api/reports' && method === 'POST') return 'report';
  if (path === '/api/reports/pending' && method === 'GET') return 'report-pending';
  return undefined;
}

export interface ReportPolicy {
  /** Answered as `intervalHours`; null leaves the field out. */
  intervalHours: number | null;
  /** Answered as `checkMinutes`; null leaves the field out. */
  checkMinutes: number | null;
  /** Support asked for a report now. */
  forced: boolean;
  /** Set: every report is answered not accepted with this reason (such as "not_primary"). */
  refuseWith: string | undefined;
}

export interface ReceivedReport {
  businessId: string;
  deviceId: string;
  body: unknown;
  at: number;
  accepted: boolean;
}

export interface FakeReportService {
  /** Every report received, oldest first (those not recorded included). */
  reports(businessId?: string): ReceivedReport[];
  setPolicy(businessId: string, policy: Partial<ReportPolicy>): void;
  /** Support asks the business's devices for a census. */
  requestCensus(businessId: string): void;
  handle(request: { route: ReportRoute; caller: { businessId: string; deviceId: string }; body: unknown }): { status: number; value: unknown };
  reset(): void;
}

const DEFAULT_POLICY: ReportPolicy = { intervalHours: 24, checkMinutes: 10, forced: false, refuseWith: undefined };

export function createFakeReportService(options: { now: () => number }): FakeReportService {
  const policies = new Map<string, ReportPolicy>();
  const received: ReceivedReport[] = [];
  const policy = (businessId: string): ReportPolicy => {
    let found = policies.get(businessId);
    if (!found) {
      found = { ...DEFAULT_POLICY };
      policies.set(businessId, found);
    }
    return found;
  };
  const spacings = (p: ReportPolicy) => ({
    ...(p.intervalHours === null ? {} : { intervalHours: p.intervalHours }),
    ...(p.checkMinutes === null ? {} : { checkMinutes: p.checkMinutes }),
  });

  return {
    reports(businessId) {
      return received.filter((r) => businessId === undefined || r.businessId === businessId);
    },
    setPolicy(businessId, changes) {
      Object.assign(policy(businessId), changes);
    },
    requestCensus(businessId) {
      policy(businessId).forced = true;
    },
    handle({ route, caller, body }) {
      const p = policy(caller.businessId);
      if (route === 'report-pending') return { status: 200, value: { forced: p.forced, ...spacings(p) } };
      const now = options.now();
      const last = received.filter((r) => r.businessId === caller.businessId && r.deviceId === caller.deviceId && r.accepted).at(-1);
      const intervalMs = (p.intervalHours ?? DEFAULT_POLICY.intervalHours ?? 24) * 3_600_000;
      let reason: string | undefined = p.refuseWith;
      if (reason === undefined && !p.forced && last && now - last.at < intervalMs) reason = 'too_soon';
      const accepted = reason === undefined;
      received.push({ businessId: caller.businessId, deviceId: caller.deviceId, body, at: now, accepted });
      if (accepted) p.forced = false;
      return { status: 200, value: { accepted, ...(reason === undefined ? {} : { reason }), ...spacings(p) } };
    },
    reset() {
      policies.clear();
      received.length = 0;
    },
  };
}
