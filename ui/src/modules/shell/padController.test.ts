import { describe, expect, it, vi } from 'vitest';
import { createPadController } from './padController';

describe('pad controller', () => {
  it('hands an opening that came before the view to the view when it registers, once', () => {
    const pad = createPadController();
    pad.opened();
    const handler = vi.fn();
    pad.setOpenedHandler(handler);
    expect(handler).toHaveBeenCalledTimes(1);
    pad.setOpenedHandler(null);
    pad.setOpenedHandler(handler);
    expect(handler).toHaveBeenCalledTimes(1);
    pad.opened();
    expect(handler).toHaveBeenCalledTimes(2);
  });
});
