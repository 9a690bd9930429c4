import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createStatusLine, selectionStatus } from './statusLine';

describe('status line', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('clears a flash after its duration, and a newer flash restarts the timer', () => {
    const status = createStatusLine();
    const seen: string[] = [];
    status.subscribe((t) => seen.push(t));
    status.flash('Saved');
    vi.advanceTimersByTime(1000);
    status.flash('Copied', 2600);
    vi.advanceTimersByTime(1599);
    expect(status.text).toBe('Copied');
    vi.advanceTimersByTime(1001);
    expect(status.text).toBe('');
    expect(seen).toEqual(['Saved', 'Copied', '']);
  });

  it('a shown message stays until replaced and cancels a pending clear', () => {
    const status = createStatusLine();
    status.flash('Saved');
    status.show('12 chars');
    vi.advanceTimersByTime(5000);
    expect(status.text).toBe('12 chars');
  });

  it.each([
    [0, ''],
    [1, '1 chars'],
    [12, '12 chars'],
  ])('a selection of %s shows "%s"', (count, text) => {
    expect(selectionStatus(count)).toBe(text);
  });
});
