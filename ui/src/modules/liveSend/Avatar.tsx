/** Stands in for a picture that is not loaded (or does not exist): up to two letters, or "??". */
export function avatarInitials(username: string, zestId: string): string {
  const words = username.trim().split(/\s+/u).filter((word) => word !== '');
  const letters =
    words.length >= 2
      ? [...(words[0] ?? '')].slice(0, 1).join('') + [...(words[1] ?? '')].slice(0, 1).join('')
      : [...(words[0] ?? zestId.trim())].slice(0, 2).join('');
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
