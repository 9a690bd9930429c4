import type { ComponentChildren } from 'preact';
import './lineIcon.css';

/** The pad's one icon style: 16 px line drawings in the text colour, on a 16-unit grid. */
export function LineIcon({ children, class: extra }: { children: ComponentChildren; class?: string }) {
  return (
    <svg class={extra ? `line-icon ${extra}` : 'line-icon'} viewBox="0 0 16 16" aria-hidden="true">
      {children}
    </svg>
  );
}

/** Back to the default value. */
export const RESET_GLYPH = <path d="M3.5 8a4.5 4.5 0 1 0 1.4-3.3M3.5 2.5v2.7h2.7" />;

/** Removes something for good. */
export const DELETE_GLYPH = <path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.6 8.5h5.8l.6-8.5M6.8 7v4M9.2 7v4" />;
