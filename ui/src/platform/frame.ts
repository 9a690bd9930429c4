/**
 * The two forms of a command message. Most calls are JSON text. A call whose arguments hold
 * large texts (whole tabs) goes as a frame of bytes instead: WebKit hands an ArrayBuffer to the
 * native core several times faster than a string of the same size, and the core reads the
 * texts as they are instead of parsing megabytes of JSON.
 *
 *   u32, little-endian    byte length of the header
 *   header                UTF-8 JSON {"cmd": ..., "args": {...}, "texts": [[<pointer>, <bytes>], ...]}
 *   texts                 the UTF-8 bytes of each text, one after another in the order listed
 *
 * Each pointer (RFC 6901, relative to args) names the string member, sent empty, that the text
 * fills.
 */

/** Strings at least this long travel as raw bytes beside the header. */
export const FRAMED_TEXT_LENGTH = 32 * 1024;

const escapePointerToken = (token: string) => token.replace(/~/g, '~0').replace(/\//g, '~1');

type WellFormedString = string & { isWellFormed(): boolean; toWellFormed(): string };

/**
 * A lone surrogate (a script that reversed an emoji by code units, say) has no UTF-8 form: the
 * core would refuse the whole call, and with it every later save of the workspace. It becomes
 * U+FFFD, as TextEncoder makes it anyway.
 */
const wellFormed = (text: string): string =>
  (text as WellFormedString).isWellFormed() ? text : (text as WellFormedString).toWellFormed();

/** JSON text for small calls, a frame when the arguments hold a large text. */
export function encodeCommand(cmd: string, args: Record<string, unknown>): string | ArrayBuffer {
  const texts: Array<{ pointer: string; text: string }> = [];
  // The replacer sees every value exactly as JSON.stringify writes it (after toJSON, in
  // order), so the skeleton and the pointers agree with what the text form would have sent.
  const pointers = new Map<object, string>();
  let first = true;
  const argsJson = JSON.stringify(args, function (this: unknown, key: string, value: unknown) {
    const pointer = first ? '' : `${pointers.get(this as object) ?? ''}/${escapePointerToken(key)}`;
    first = false;
    if (typeof value === 'string') {
      if (value.length < FRAMED_TEXT_LENGTH) return wellFormed(value);
      texts.push({ pointer, text: value });
      return '';
    }
    if (typeof value === 'object' && value !== null) pointers.set(value, pointer);
    return value;
  });
  const call = `{"cmd":${JSON.stringify(cmd)},"args":${argsJson ?? '{}'}`;
  if (texts.length === 0) return `${call}}`;

  const encoder = new TextEncoder();
  const bodies = texts.map(({ text }) => encoder.encode(text));
  const list = texts.map(({ pointer }, i) => [pointer, bodies[i]!.byteLength]);
  const header = encoder.encode(`${call},"texts":${JSON.stringify(list)}}`);
  const size = 4 + header.byteLength + bodies.reduce((sum, body) => sum + body.byteLength, 0);
  const frame = new Uint8Array(size);
  new DataView(frame.buffer).setUint32(0, header.byteLength, true);
  frame.set(header, 4);
  let offset = 4 + header.byteLength;
  for (const body of bodies) {
    frame.set(body, offset);
    offset += body.byteLength;
  }
  return frame.buffer;
}
