const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/** The first `count` characters as a reader sees them: an emoji or an accented letter stays whole. */
function leading(text: string, count: number): string {
  let out = '';
  let taken = 0;
  for (const { segment } of graphemes.segment(text)) {
    if (taken === count) break;
    out += segment;
    taken += 1;
  }
  return out;
}

/** Stands in for a picture that is not loaded (or does not exist): up to two letters, or "??". */
export function avatarInitials(username: string, zestId: string): string {
  const words = username
    .trim()
    .split(/\s+/u)
    .filter((word) => word !== '');
  const [first, second] = words;
  const letters =
    first !== undefined && second !== undefined
      ? leading(first, 1) + leading(second, 1)
      : leading(first ?? zestId.trim(), 2);
  return letters === '' ? '??' : letters.toUpperCase();
}

export interface AvatarProps {
  username: string;
  zestId: string;
  /** The loaded picture's data URL, or null for the initials. */
  source: string | null;
  size?: 'small' | 'large';
}

/** A user's picture; decorative, since its name is always written beside it. */
export function Avatar({ username, zestId, source, size = 'small' }: AvatarProps) {
  return (
    <span class={`live-send-avatar live-send-avatar-${size}`} aria-hidden="true">
      {source === null ? avatarInitials(username, zestId) : <img src={source} alt="" draggable={false} />}
    </span>
  );
}
