import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { LiveSendPicker } from './LiveSendPicker';
import type { LiveSendSendOutcome } from './types';
import { type FakeLiveSendRuntime, fakeLiveSendRuntime, liveSendContact } from '../../test/fakeLiveSendRuntime';
import { mountContainer } from '../../test/mount';

const container = mountContainer();

const ADA = liveSendContact('a00001', 'ada');
const BEA = liveSendContact('b00001', 'Béa');
const CAL = liveSendContact('c00001', 'cal', false);
const ZED = liveSendContact('d00001', 'Zed');

let runtime: FakeLiveSendRuntime;
let onClose: ReturnType<typeof vi.fn<() => void>>;

async function open(text = 'hello', contacts = [ZED, CAL, BEA, ADA]) {
  runtime = fakeLiveSendRuntime({ pickerContacts: contacts });
  onClose = vi.fn<() => void>();
  await act(() => render(<LiveSendPicker runtime={runtime} text={text} onClose={onClose} />, container()));
}

const key = (init: KeyboardEventInit) =>
  act(() => {
    document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  });
const input = () => container().querySelector<HTMLInputElement>('input')!;
const typeQuery = (value: string) =>
  act(() => {
    input().value = value;
    input().dispatchEvent(new Event('input', { bubbles: true }));
  });
const rows = () => [...container().querySelectorAll<HTMLElement>('[role=option]')];
const rowNames = () => rows().map((row) => row.querySelector('.live-send-picker-name')?.textContent);
const highlighted = () => container().querySelector('[aria-selected=true] .live-send-picker-name')?.textContent;
const row = (name: string) => rows().find((r) => r.querySelector('.live-send-picker-name')?.textContent === name)!;
const alertText = () => container().querySelector('[role=alert]')?.textContent ?? null;
const statusText = () => container().querySelector('[role=status]')?.textContent ?? '';
/** Settles a send and lets the picker's continuation run. */
const settle = (how: (answer: FakeLiveSendRuntime['sends'][number]['answer']) => void, index: number) =>
  act(async () => {
    how(runtime.sends[index]!.answer);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
const answer = (outcome: LiveSendSendOutcome, index = 0) => settle((a) => a.resolve(outcome), index);
const fail = (error: unknown, index = 0) => settle((a) => a.reject(error), index);
const ackFailure = (
  code: 'recipient_offline' | 'not_contact' | 'payload_too_large' | 'rate_limited' | 'delivery_unknown',
  message: string,
) => ({ superseded: false, ack: { ok: false, code, message } }) as const;

describe('LiveSendPicker', () => {
  it('lists online contacts first, by name regardless of case and accents, and dims the offline ones', async () => {
    // Béa and bea are the same name to the reader: their Zest IDs decide.
    await open('hello', [ZED, CAL, liveSendContact('e00001', 'bea'), BEA, ADA]);
    expect(rowNames()).toEqual(['ada', 'Béa', 'bea', 'Zed', 'cal']);
    expect(rows().map((r) => r.getAttribute('aria-disabled'))).toEqual(['false', 'false', 'false', 'false', 'true']);
    expect(row('cal').textContent).toContain('Offline');
    expect(row('ada').textContent).toContain('Online');
    expect(container().querySelector('[role=dialog]')?.textContent).toContain('Live Send');
    expect(input().placeholder).toBe('Send to…');
    expect(document.activeElement).toBe(input());
  });

  it('moves the highlight with wrap-around and sends to the highlighted contact on Enter', async () => {
    await open();
    expect(highlighted()).toBe('ada');
    await key({ key: 'ArrowUp' });
    expect(highlighted()).toBe('cal');
    await key({ key: 'ArrowDown' });
    expect(highlighted()).toBe('ada');
    await key({ key: 'ArrowDown' });
    expect(input().getAttribute('aria-activedescendant')).toBe(row('Béa').id);
    await key({ key: 'Enter', shiftKey: true });
    expect(runtime.sends).toHaveLength(0);
    await key({ key: 'Enter' });
    expect(runtime.sends.map((s) => [s.contact, s.text])).toEqual([[BEA, 'hello']]);
  });

  it('never sends to an offline contact, by key or by click', async () => {
    await open();
    await key({ key: 'ArrowUp' });
    await key({ key: 'Enter' });
    await act(() => row('cal').click());
    expect(runtime.sends).toHaveLength(0);
    await act(() => row('Zed').click());
    expect(runtime.sends.map((s) => s.contact)).toEqual([ZED]);
  });

  it('dims a contact that goes offline while it is open, and Enter no longer reaches it or anyone else', async () => {
    await open();
    await key({ key: 'ArrowDown' });
    expect(highlighted()).toBe('Béa');
    await act(() => runtime.publish({ pickerContacts: [ZED, CAL, { ...BEA, online: false }, ADA] }));
    expect(row('Béa').getAttribute('aria-disabled')).toBe('true');
    expect(row('Béa').classList).toContain('live-send-picker-row-offline');
    // Béa moved down among the offline contacts; the highlight went with her.
    expect(highlighted()).toBe('Béa');
    await key({ key: 'Enter' });
    expect(runtime.sends).toHaveLength(0);
  });

  it('filters by name or Zest ID, starts over at the first row and clears the failure', async () => {
    await open();
    await key({ key: 'Enter' });
    await answer(ackFailure('rate_limited', 'Live Send rate limit reached.'));
    expect(alertText()).toBe('Live Send rate limit reached.');
    await key({ key: 'ArrowDown' });
    await typeQuery('  D00 ');
    expect(rowNames()).toEqual(['Zed']);
    expect(highlighted()).toBe('Zed');
    expect(alertText()).toBeNull();
    await typeQuery('a');
    expect(rowNames()).toEqual(['ada', 'Béa', 'cal']);
    await typeQuery('nobody');
    expect(container().querySelector('.live-send-picker-empty')?.textContent).toBe('No people match.');
  });

  it('sends to the row a query selects even when Enter comes before the next render', async () => {
    await open();
    input().value = 'zed';
    input().dispatchEvent(new Event('input', { bubbles: true }));
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(runtime.sends.map((s) => s.contact)).toEqual([ZED]);
  });

  it('takes the keys pressed the moment it is in the document, before the browser paints it', async () => {
    // A quick "shortcut, then Enter" reaches the picker before any frame is drawn: the keys
    // must not fall through to the input, where Enter does nothing.
    runtime = fakeLiveSendRuntime({ pickerContacts: [ADA] });
    onClose = vi.fn<() => void>();
    render(<LiveSendPicker runtime={runtime} text="hello" onClose={onClose} />, container());
    document.activeElement!.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }),
    );
    expect(runtime.sends.map((s) => s.contact)).toEqual([ADA]);
    await act(() => undefined);
  });

  it('says so when there are no contacts at all', async () => {
    await open('hello', []);
    expect(container().querySelector('.live-send-picker-empty')?.textContent).toBe('No accepted contacts yet.');
    await key({ key: 'Enter' });
    expect(runtime.sends).toHaveLength(0);
  });

  it.each([
    ['exactly 16,384 bytes', true, 'é'.repeat(8_192)],
    ['16,385 bytes', false, `${'é'.repeat(8_192)}x`],
    ['empty', false, ''],
  ])('a text of %s can be sent: %s', async (_name, sendable, text) => {
    await open(text);
    await key({ key: 'Enter' });
    await act(() => row('Zed').click());
    expect(runtime.sends.length > 0).toBe(sendable);
    const limit = 'Selected text exceeds the 16 KiB Live Send limit.';
    expect(alertText() === limit).toBe(text.length > 8_192);
  });

  it('holds every key while a send is pending, Escape included, and cannot be closed', async () => {
    await open();
    await key({ key: 'Enter' });
    expect(statusText()).toBe('Waiting for delivery acknowledgement…');
    expect(row('ada').textContent).toContain('Sending…');
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    await act(() => {
      document.body.dispatchEvent(escape);
    });
    expect(escape.defaultPrevented).toBe(true);
    await key({ key: 'ArrowDown' });
    await key({ key: 'Enter' });
    await act(() => {
      container().querySelector<HTMLElement>('.live-send-backdrop')!.click();
    });
    expect(onClose).not.toHaveBeenCalled();
    expect(highlighted()).toBe('ada');
    expect(runtime.sends).toHaveLength(1);
    await answer({ superseded: false, ack: { ok: true, messageId: 'm1', deliveredSessions: 1 } });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape or a click on the backdrop when nothing is pending', async () => {
    await open();
    await key({ key: 'Escape' });
    await act(() => {
      container().querySelector<HTMLElement>('.live-send-backdrop')!.click();
    });
    await act(() => {
      container().querySelector<HTMLElement>('.live-send-picker')!.click();
    });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('closes when the acknowledgement is empty', async () => {
    await open();
    await key({ key: 'Enter' });
    await answer({ superseded: false } as LiveSendSendOutcome);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('drops a superseded send without a word and can send again', async () => {
    await open();
    await key({ key: 'Enter' });
    await answer({ superseded: true });
    expect(onClose).not.toHaveBeenCalled();
    expect(alertText()).toBeNull();
    expect(statusText()).toBe('');
    await key({ key: 'Enter' });
    expect(runtime.sends).toHaveLength(2);
  });

  it.each([
    ['recipient_offline', 'Recipient is offline.', 'Recipient is offline.', 1],
    ['not_contact', 'Recipient is not an accepted contact.', 'Recipient is not an accepted contact.', 1],
    ['not_contact', '', 'Recipient is no longer an accepted contact.', 1],
    ['payload_too_large', '', 'The selected text is too large.', 0],
    ['rate_limited', 'Slow down.', 'Slow down.', 0],
    ['delivery_unknown', 'No answer within 10 seconds.', 'Delivery unknown; not retried.', 0],
  ] as const)('a failed acknowledgement %s with %j says %j', async (code, message, text, refreshes) => {
    await open();
    await key({ key: 'Enter' });
    await answer(ackFailure(code, message));
    expect(alertText()).toBe(text);
    expect(onClose).not.toHaveBeenCalled();
    expect(runtime.refreshes).toBe(refreshes);
    // The picker is usable again at once.
    await key({ key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ code: 'recipient_offline', message: 'gone' }, 'Recipient is offline.', 1],
    [{ code: 'not_contact', message: 'x' }, 'Recipient is no longer an accepted contact.', 1],
    [{ code: 'payload_too_large' }, 'The selected text is too large.', 0],
    [{ code: 'rate_limited' }, 'Live Send rate limit reached.', 0],
    [{ code: 'delivery_unknown' }, 'Delivery unknown; not retried.', 0],
    [
      Object.assign(new Error('Live Send is disconnected.'), { code: 'realtime_unavailable' }),
      'Live Send is disconnected.',
      0,
    ],
    [new Error(''), 'Live Send could not be completed.', 0],
    ['a string', 'Live Send could not be completed.', 0],
  ])('a thrown %j says %j', async (error, text, refreshes) => {
    await open();
    await key({ key: 'Enter' });
    await fail(error);
    expect(alertText()).toBe(text);
    expect(runtime.refreshes).toBe(refreshes);
    expect(statusText()).toBe('');
  });
});
