/**
 * The "hashes" library module: hash objects in the widespread constructor style that scripts
 * for text pads are written against (`new Hashes.SHA256().hex(text)`), built on @noble/hashes,
 * crc-32 and js-base64 so that the digests come from audited code.
 *
 *   new MD5 | SHA1 | SHA256 | SHA512 | RMD160 (options?)
 *     hex(s) b64(s) raw(s) any(s, alphabet)                 digest of s
 *     hex_hmac(k, s) b64_hmac(k, s) raw_hmac(k, s) any_hmac(k, s, alphabet)
 *     setUpperCase(bool) setPad(char) setUTF8(bool)          chainable
 *   CRC32(s)                                                 unsigned 32-bit number of s's UTF-8
 *   new Base64(options?): encode(s) decode(s) setPad setUTF8 Unicode-safe Base64
 *
 * Texts are read as UTF-8 unless `utf8: false` (then each UTF-16 unit's low byte is one byte);
 * "raw" is a binary string with one character per byte.
 */
import { hmac } from '@noble/hashes/hmac.js';
import { md5, ripemd160, sha1 } from '@noble/hashes/legacy.js';
import { sha256, sha512 } from '@noble/hashes/sha2.js';
import * as crc32 from 'crc-32';
import { Base64 as JsBase64 } from 'js-base64';
import { scriptText } from './protocol';

// Any of the digests; hmac() only needs the common shape.
type HashFn = Parameters<typeof hmac>[0];

export interface HashOptions {
  uppercase?: boolean;
  pad?: string;
  utf8?: boolean;
}

function textBytes(text: unknown, utf8: boolean): Uint8Array {
  const s = scriptText(text);
  if (utf8) return new TextEncoder().encode(s);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i) & 0xff;
  return out;
}

function bytesToBinary(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += String.fromCharCode(b);
  return out;
}

function bytesToBase64(bytes: Uint8Array, pad: string): string {
  const padded = JsBase64.fromUint8Array(bytes);
  return pad === '=' ? padded : padded.replace(/=/g, pad);
}

/** Big-endian base conversion of the digest into an arbitrary alphabet. */
function bytesToAlphabet(bytes: Uint8Array, alphabet: string): string {
  const base = alphabet.length;
  if (base < 2) throw new Error('The alphabet needs at least two characters');
  let digits = Array.from(bytes);
  let out = '';
  while (digits.length > 0) {
    const quotient: number[] = [];
    let remainder = 0;
    for (const d of digits) {
      remainder = remainder * 256 + d;
      const q = Math.floor(remainder / base);
      remainder -= q * base;
      if (quotient.length > 0 || q > 0) quotient.push(q);
    }
    out = alphabet.charAt(remainder) + out;
    digits = quotient;
  }
  return out;
}

class HashObject {
  private uppercase: boolean;
  private pad: string;
  private utf8: boolean;

  constructor(
    private readonly fn: HashFn,
    options?: HashOptions,
  ) {
    this.uppercase = options?.uppercase === true;
    this.pad = typeof options?.pad === 'string' ? options.pad : '=';
    this.utf8 = options?.utf8 !== false;
  }

  private digest(text: unknown): Uint8Array {
    return this.fn(textBytes(text, this.utf8));
  }

  private mac(key: unknown, text: unknown): Uint8Array {
    return hmac(this.fn, textBytes(key, this.utf8), textBytes(text, this.utf8));
  }

  private hexOf(bytes: Uint8Array): string {
    const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    return this.uppercase ? hex.toUpperCase() : hex;
  }

  hex(text: unknown): string {
    return this.hexOf(this.digest(text));
  }
  b64(text: unknown): string {
    return bytesToBase64(this.digest(text), this.pad);
  }
  raw(text: unknown): string {
    return bytesToBinary(this.digest(text));
  }
  any(text: unknown, alphabet: string): string {
    return bytesToAlphabet(this.digest(text), alphabet);
  }
  hex_hmac(key: unknown, text: unknown): string {
    return this.hexOf(this.mac(key, text));
  }
  b64_hmac(key: unknown, text: unknown): string {
    return bytesToBase64(this.mac(key, text), this.pad);
  }
  raw_hmac(key: unknown, text: unknown): string {
    return bytesToBinary(this.mac(key, text));
  }
  any_hmac(key: unknown, text: unknown, alphabet: string): string {
    return bytesToAlphabet(this.mac(key, text), alphabet);
  }
  // Scripts call these with whatever they like; only the exact values below change a setting.
  setUpperCase(value: unknown): this {
    this.uppercase = value === true;
    return this;
  }
  setPad(value: unknown): this {
    this.pad = typeof value === 'string' ? value : '=';
    return this;
  }
  setUTF8(value: unknown): this {
    this.utf8 = value !== false;
    return this;
  }
}

function hashConstructor(fn: HashFn) {
  return class extends HashObject {
    constructor(options?: HashOptions) {
      super(fn, options);
    }
  };
}

class Base64Codec {
  private pad: string;
  private utf8: boolean;

  constructor(options?: HashOptions) {
    this.pad = typeof options?.pad === 'string' ? options.pad : '=';
    this.utf8 = options?.utf8 !== false;
  }
  encode(text: unknown): string {
    return bytesToBase64(textBytes(text, this.utf8), this.pad);
  }
  decode(text: unknown): string {
    const s = scriptText(text);
    const normalized = this.pad === '=' || this.pad === '' ? s : s.split(this.pad).join('=');
    const bytes = JsBase64.toUint8Array(normalized);
    return this.utf8 ? new TextDecoder().decode(bytes) : bytesToBinary(bytes);
  }
  setPad(value: unknown): this {
    this.pad = typeof value === 'string' ? value : '=';
    return this;
  }
  setUTF8(value: unknown): this {
    this.utf8 = value !== false;
    return this;
  }
}

export function createHashesModule() {
  return {
    MD5: hashConstructor(md5),
    SHA1: hashConstructor(sha1),
    SHA256: hashConstructor(sha256),
    SHA512: hashConstructor(sha512),
    RMD160: hashConstructor(ripemd160),
    CRC32: (text: unknown): number => crc32.str(scriptText(text)) >>> 0,
    Base64: Base64Codec,
  };
}
