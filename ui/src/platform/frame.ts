/**
 * The two forms of a command message. Most calls are JSON text for the script message handler.
 * A call whose arguments hold large texts (whole tabs) goes as a frame in the body of a POST to
 * zest://app/bridge instead: WebKit hands a request body to the native core much faster than a
 * script message of the same size, and the core takes the texts as they are instead of parsing
 * megabytes of JSON.
 *
 *   {"cmd": ..., "args": {...}, "texts": [[<pointer>, <length>], ...]}   one line of JSON
 *   \n
 *   the texts, one after another in the order listed
 *
 * Each pointer (RFC 6901, relative to args) names the string member, sent empty, that the text
 * fills; lengths are string lengths (UTF-16 code units), and WebKit sends the body as UTF-8.
 *
 * A long frame goes in parts, each the body of a POST of its own labelled with the header
 * FRAME_PART_HEADER: "<frame id> <index> <count>". The core joins them in index order.
 */

export const BRIDGE_URL = 'zest://app/bridge';
/** No form can send this type, so the core knows the request came from script. */
export const FRAME_CONTENT_TYPE = 'application/x-zest-command-frame';

/** Strings at least this long travel in the frame's tail rather than inside the JSON. */
export const FRAMED_TEXT_LENGTH = 32 * 1024;

/** Frames longer than this go as several requests of at most this many UTF-16 units each. */
export const FRAME_PART_LENGTH = 1 << 20;
export const FRAME_PART_HEADER = 'X-Zest-Frame-Part';
/** Carries the page's bridge key (see transport.ts): the core answers no request without it. */
export const PAGE_KEY_HEADER = 'X-Zest-Key';

/** A frame is kept as its header line and its texts: joining megabytes would only be one more copy. */
export type CommandMessage = { form: 'text'; text: string } | { form: 'frame'; pieces: string[] };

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
export function encodeCommand(cmd: string, args: Record<string, unknown>): CommandMessage {
  const texts: { pointer: string; text: string }[] = [];
  // The replacer sees every value exactly as JSON.stringify writes it (after toJSON, in
  // order), so the skeleton and the pointers agree with what the text form would have sent.
  const pointers = new Map<object, string>();
  let first = true;
  // Undefined when a toJSON turns the arguments themselves into nothing, which lib.d.ts leaves out.
  const argsJson = JSON.stringify(args, function (this: unknown, key: string, value: unknown) {
    const pointer = first ? '' : `${pointers.get(this as object) ?? ''}/${escapePointerToken(key)}`;
    first = false;
    if (typeof value === 'string') {
      const text = wellFormed(value);
      if (text.length < FRAMED_TEXT_LENGTH) return text;
      texts.push({ pointer, text });
      return '';
    }
    if (typeof value === 'object' && value !== null) pointers.set(value, pointer);
    return value;
  }) as string | undefined;
  const call = `{"cmd":${JSON.stringify(cmd)},"args":${argsJson ?? '{}'}`;
  if (texts.length === 0) return { form: 'text', text: `${call}}` };
  const list = JSON.stringify(texts.map(({ pointer, text }) => [pointer, text.length]));
  return { form: 'frame', pieces: [`${call},"texts":${list}}\n`, ...texts.map(({ text }) => text)] };
}

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;

/**
 * Cuts a frame into the bodies of its requests. WebKit copies a request body on the page's
 * thread in one go, which for megabytes would freeze the pad; parts are copied a task apart.
 * Each part travels as UTF-8 on its own, so no cut falls between the halves of a pair (the
 * pieces are well-formed, so a pair never spans two of them).
 */
export function frameParts(pieces: readonly string[], partLength = FRAME_PART_LENGTH): string[] {
  const length = Math.max(2, partLength);
  const parts: string[] = [];
  let current: string[] = [];
  let room = length;
  const close = () => {
    parts.push(current.join(''));
    current = [];
    room = length;
  };
  for (const piece of pieces) {
    for (let start = 0; start < piece.length;) {
      let end = Math.min(piece.length, start + room);
      if (end < piece.length && isHighSurrogate(piece.charCodeAt(end - 1))) end -= 1;
      if (end === start) {
        // Room for only half of the pair that comes next.
        close();
        continue;
      }
      current.push(piece.slice(start, end));
      room -= end - start;
      start = end;
      if (room === 0) close();
    }
  }
  if (current.length > 0 || parts.length === 0) close();
  return parts;
}
