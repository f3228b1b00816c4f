import { getBusinessId } from '../data/identity';

/** The business id these services work on; "local" while the device holds none. */
export async function businessOrLocal(): Promise<string> {
  return (await getBusinessId()) || 'local';
}
