import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { Avatar, avatarInitials } from './Avatar';
import { mountContainer } from '../../test/mount';

const container = mountContainer();

describe('Avatar', () => {
  it.each([
    ['Ada Lovelace', 'abc123', 'AL'],
    ['  grace   brewster hopper ', 'abc123', 'GB'],
    ['linus', 'abc123', 'LI'],
    ['x', 'abc123', 'X'],
    ['', 'abc123', 'AB'],
    ['   ', ' ', '??'],
    ['', '', '??'],
    // Letters are whole characters as the reader sees them, never half of one.
    ['👨‍👩‍👧 Family', 'abc123', '👨‍👩‍👧F'],
    ['e\u0301cole', 'abc123', 'E\u0301C'],
    ['🇫🇷', 'abc123', '🇫🇷'],
  ])('initials of %j (%s) are %s', (username, zestId, initials) => {
    expect(avatarInitials(username, zestId)).toBe(initials);
  });

  it('shows the picture once loaded, else the initials', async () => {
    await act(() => render(<Avatar username="Ada Lovelace" zestId="abc123" source={null} />, container()));
    expect(container().textContent).toBe('AL');
    await act(() =>
      render(<Avatar username="Ada Lovelace" zestId="abc123" source="data:image/png;base64,AA==" />, container()),
    );
    expect(container().querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AA==');
    expect(container().textContent).toBe('');
  });
});
