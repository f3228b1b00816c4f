import { afterEach, describe, expect, it, vi } from 'vitest';
import { handleTableChange } from '../data/changes';
import { installNotificationLiveRefresh } from './liveRefresh';
import { useNotificationStore } from './store';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('notifications after change notices', () => {
  it('refresh by force once, 400 ms after the last notice of a watched table', () => {
    vi.useFakeTimers();
    const refresh = vi.spyOn(useNotificationStore.getState(), 'refresh').mockResolvedValue();
    const remove = installNotificationLiveRefresh();
    handleTableChange('stocks');
    vi.advanceTimersByTime(300);
    handleTableChange('orders');
    handleTableChange('brands');
    vi.advanceTimersByTime(399);
    expect(refresh).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(refresh).toHaveBeenCalledExactlyOnceWith(true);
    remove();
    handleTableChange('stocks');
    vi.advanceTimersByTime(1_000);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('ignores tables the rules do not read', () => {
    vi.useFakeTimers();
    const refresh = vi.spyOn(useNotificationStore.getState(), 'refresh').mockResolvedValue();
    const remove = installNotificationLiveRefresh();
    handleTableChange('brands');
    vi.advanceTimersByTime(1_000);
    expect(refresh).not.toHaveBeenCalled();
    remove();
  });
});
