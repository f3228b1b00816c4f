/** The current time in UTC as the database stores it: "YYYY-MM-DD HH:MM:SS". */
export function getCurrentDateTime(now: Date = new Date()): string {
  return now.toISOString().slice(0, 19).replace('T', ' ');
}
