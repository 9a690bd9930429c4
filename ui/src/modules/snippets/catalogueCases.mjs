// What every built-in snippet does, as cases run both by the unit tests (in Node) and by the
// end-to-end test (in the pad's own web view), so each entry is proven on the engine users run.
//
// A case is [id, input, expected]. A string is the expected text; { error } means the run fails,
// with exactly that text or, for a RegExp, with the engine's own error text matching it (the
// engines word their messages differently).

const nonAscii = 'héllo ✓ 😀';

// The payload part of a JWT (base64url): {"sub":"1","name":"Zoë ✓"}
const jwtPayload = 'eyJzdWIiOiIxIiwibmFtZSI6Ilpvw6sg4pyTIn0';
// {"sub":"1","2":3,"n":1.0,"big":12345678901234567890,"sub":"2"}
const jwtPayloadAsWritten = 'eyJzdWIiOiIxIiwiMiI6MywibiI6MS4wLCJiaWciOjEyMzQ1Njc4OTAxMjM0NTY3ODkwLCJzdWIiOiIyIn0';

/** @type {import('./catalogueCases.d.mts').CatalogueCase[]} */
export const CATALOGUE_CASES = [
  ['zest-asciitohex', 'Az ~', '41 7a 20 7e'],
  ['zest-asciitohex', 'é€😀', 'e9 20ac 1f600'],
  ['zest-asciitohex', '', ''],

  ['zest-base64decode', ' aMOp bGxv\nIOKc\tkyDw n5iA ', nonAscii],
  ['zest-base64decode', '/w==', '\uFFFD'],
  ['zest-base64decode', '', ''],
  ['zest-base64decode', 'a*b', { error: /InvalidCharacterError|Invalid character/ }],

  ['zest-base64encode', nonAscii, 'aMOpbGxvIOKckyDwn5iA'],
  ['zest-base64encode', 'a', 'YQ=='],
  ['zest-base64encode', '', ''],

  ['zest-binarytodecimal', '101 x10 0 11111111 102', '5 x10 0 255 102'],
  ['zest-binarytodecimal', '1'.repeat(64), '18446744073709551615'],
  // Letters of every script bound a word, not only ASCII ones.
  ['zest-binarytodecimal', 'é101 101é ж11 ١١ 11', 'é101 101é ж11 ١١ 3'],

  ['zest-calculatesize', 'a'.repeat(1000), '1.00 KB'],
  ['zest-calculatesize', 'a'.repeat(999), '999 bytes'],
  ['zest-calculatesize', 'é'.repeat(500000), '1.00 MB'],
  ['zest-calculatesize', '€', '3 bytes'],
  ['zest-calculatesize', '', '0 bytes'],

  ['zest-datetotimestamp', ' 1970-01-02T00:00:01.900Z ', '86401'],
  ['zest-datetotimestamp', 'not a date', { error: 'Invalid date' }],
  ['zest-datetotimestamp', '', { error: 'Invalid date' }],

  ['zest-datetoutc', '0000000000', 'Thu, 01 Jan 1970 00:00:00 GMT'],
  ['zest-datetoutc', '1700000000', 'Tue, 14 Nov 2023 22:13:20 GMT'],
  ['zest-datetoutc', '1700000000123', 'Tue, 14 Nov 2023 22:13:20 GMT'],
  ['zest-datetoutc', '2024-02-29T12:00:00Z', 'Thu, 29 Feb 2024 12:00:00 GMT'],
  ['zest-datetoutc', 'yesterday-ish', { error: 'Invalid date or timestamp' }],

  ['zest-decimaltobinary', '5 a10 255', '101 a10 11111111'],
  ['zest-decimaltobinary', 'é5 5é ß7 7', 'é5 5é ß7 111'],

  ['zest-decimaltohex', '255 16 x9', 'ff 10 x9'],
  ['zest-decimaltohex', '18446744073709551615', 'ffffffffffffffff'],
  ['zest-decimaltohex', 'ü255 255ü 255', 'ü255 255ü ff'],

  ['zest-digi2ascii', '72 105 33 7 256 065 x65', 'H i ! 7 256 A x65'],
  ['zest-digi2ascii', 'ñ65 65ñ 65', 'ñ65 65ñ A'],

  ['zest-downcase', 'ÀÉ İSTANBUL Σ', 'àé i̇stanbul σ'],

  ['zest-evaljavascript', '1 + 2', '3'],
  ['zest-evaljavascript', 'null', ''],
  ['zest-evaljavascript', '', ''],
  ['zest-evaljavascript', '[1, "é"]', '1,é'],
  ['zest-evaljavascript', 'throw new TypeError("nope")', { error: 'TypeError: nope' }],

  ['zest-fishhexpathconverter', 'a\\x2fb\\x2Fc\\x41\\xZZ', 'a/b/cA\\xZZ'],

  ['zest-formatjson', '{"a":[1,{"b":"é"}]}', '{\n  "a": [\n    1,\n    {\n      "b": "é"\n    }\n  ]\n}'],
  // Only white space changes: numbers, keys, their order, duplicates and escapes stay as written.
  [
    'zest-formatjson',
    '{"big":12345678901234567890,"f":1.0,"e":-1E+2,"b":2,"2":"x","b":3}',
    '{\n  "big": 12345678901234567890,\n  "f": 1.0,\n  "e": -1E+2,\n  "b": 2,\n  "2": "x",\n  "b": 3\n}',
  ],
  [
    'zest-formatjson',
    ' [ "\\u00e9\\/" , {} ,[ ], true, null ] \n',
    '[\n  "\\u00e9\\/",\n  {},\n  [],\n  true,\n  null\n]',
  ],
  ['zest-formatjson', '0.10', '0.10'],
  ['zest-formatjson', '{a:1}', { error: 'SyntaxError: Unexpected "a" at line 1, column 2' }],
  ['zest-formatjson', '{"a":1,}', { error: 'SyntaxError: Unexpected "}" at line 1, column 8' }],
  ['zest-formatjson', '[1,\n 2', { error: 'SyntaxError: Unexpected end of JSON at line 2, column 3' }],
  ['zest-formatjson', '01', { error: 'SyntaxError: Unexpected "1" at line 1, column 2' }],
  ['zest-formatjson', '["a\tb"]', { error: 'SyntaxError: Bad control character in string at line 1, column 4' }],
  ['zest-formatjson', '["a\\x"]', { error: 'SyntaxError: Bad escape in string at line 1, column 4' }],
  ['zest-formatjson', '"open', { error: 'SyntaxError: Unterminated string at line 1, column 6' }],
  [
    'zest-formatjson',
    `["${'x'.repeat(40)}\\n${'y'.repeat(40)}`,
    { error: 'SyntaxError: Unterminated string at line 1, column 85' },
  ],

  ['zest-fromunicode', '\\u0048\\u00e9\\u{1F600}\\u{1f600}x\\uZZ', 'Hé😀😀x\\uZZ'],
  // Beyond U+10FFFF there is no character: that escape stays, the others are decoded.
  [
    'zest-fromunicode',
    '\\u{110000}\\u0041\\u{FFFFFFFFFFFFFFFF}\\u{10FFFF}',
    '\\u{110000}A\\u{FFFFFFFFFFFFFFFF}\u{10FFFF}',
  ],

  ['zest-hextoascii', '0x48 0X69 e2 9c 93', 'Hi✓'],
  ['zest-hextoascii', 'ff', '\uFFFD'],
  ['zest-hextoascii', 'abc', { error: 'Hex input must contain complete bytes' }],
  ['zest-hextoascii', '', ''],

  ['zest-hextodecimal', '0xFF ff 0X10 hello', '255 255 16 h14llo'],
  ['zest-hextodecimal', 'zz', 'zz'],

  ['zest-hex2rgb', '#ff8000 fff #0A0B0C', 'rgb(255, 128, 0) rgb(255, 255, 255) rgb(10, 11, 12)'],
  // A colour starts at a word boundary or after "#", and ends at a word boundary.
  ['zest-hex2rgb', 'ffff deadbeef ffffffg', 'ffff deadbeef ffffffg'],
  ['zest-hex2rgb', 'x#fff (abc)', 'xrgb(255, 255, 255) (rgb(170, 187, 204))'],
  ['zest-hex2rgb', 'éfff fffé', 'éfff fffé'],

  [
    'zest-htmldecode',
    '&lt;b&gt; &amp;amp; &eacute;&#233;&#xE9; &copy &NotANamed; <i>',
    '<b> &amp; ééé © &NotANamed; <i>',
  ],
  ['zest-htmldecode', '&#0;&#128;', '\uFFFD€'],

  ['zest-htmlencode', `<a href="x">'&'</a> é`, '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt; é'],

  ['zest-htmlencodeall', 'a é😀', '&#97;&#32;&#233;&#128512;'],
  ['zest-htmlencodeall', '', ''],

  ['zest-htmlentitydecode', '&quot;x&quot; &hearts;', '"x" ♥'],

  ['zest-htmlentityencode', `a<é>"'&😀`, 'a&#60;&#233;&#62;&#34;&#39;&#38;&#128512;'],

  [
    'zest-jsobjecttojson',
    "{ a: 1, 'b': [true, null], c: 'é' }",
    '{\n  "a": 1,\n  "b": [\n    true,\n    null\n  ],\n  "c": "é"\n}',
  ],
  ['zest-jsobjecttojson', '{ a: undefinedName }', { error: /^ReferenceError: .*undefinedName/ }],
  // A value without a JSON form fails instead of being dropped or written as "undefined".
  ['zest-jsobjecttojson', 'undefined', { error: 'No JSON form for undefined' }],
  ['zest-jsobjecttojson', '() => 1', { error: 'No JSON form for a function' }],
  ['zest-jsobjecttojson', "{ a: 1, b: { c: Symbol('s') } }", { error: 'No JSON form for a symbol at "c"' }],
  ['zest-jsobjecttojson', '[1, undefined]', { error: 'No JSON form for undefined at "1"' }],

  [
    'zest-jsontoquery',
    '{"q":"a b&c","list":[1,"é"],"none":null,"n":2,"t":true}',
    'q=a+b%26c&list=1&list=%C3%A9&n=2&t=true',
  ],
  ['zest-jsontoquery', '{"b":1,"2":"x","a":1.0,"b":[12345678901234567890]}', 'b=1&2=x&a=1.0&b=12345678901234567890'],
  ['zest-jsontoquery', '{', { error: 'SyntaxError: Unexpected end of JSON at line 1, column 2' }],
  ['zest-jsontoquery', '"abc"', { error: 'Input must be a JSON object' }],
  ['zest-jsontoquery', '[1, 2]', { error: 'Input must be a JSON object' }],
  ['zest-jsontoquery', 'null', { error: 'Input must be a JSON object' }],

  ['zest-jwtdecode', ` eyJhbGciOiJIUzI1NiJ9.${jwtPayload}.sig `, '{\n  "sub": "1",\n  "name": "Zoë ✓"\n}'],
  [
    'zest-jwtdecode',
    `eyJhbGciOiJIUzI1NiJ9.${jwtPayloadAsWritten}.sig`,
    '{\n  "sub": "1",\n  "2": 3,\n  "n": 1.0,\n  "big": 12345678901234567890,\n  "sub": "2"\n}',
  ],
  ['zest-jwtdecode', 'no-dots-here', { error: 'Invalid JWT' }],
  ['zest-jwtdecode', 'a.!!!.c', { error: /InvalidCharacterError|Invalid character/ }],

  ['zest-md5', 'abc', '900150983cd24fb0d6963f7d28e17f72'],
  ['zest-md5', '', 'd41d8cd98f00b204e9800998ecf8427e'],
  ['zest-md5', nonAscii, '537f5718566dd425639556ce037d44ff'],

  ['zest-minifyjson', '{ "a" : [ 1, 2 ],\n "b": " x " }', '{"a":[1,2],"b":" x "}'],
  [
    'zest-minifyjson',
    '{ "b" : 1.0 ,\n "a": [ 12345678901234567890 , "x y", [ ], { } ],\r\n\t"b": 2, "10": 0 }',
    '{"b":1.0,"a":[12345678901234567890,"x y",[],{}],"b":2,"10":0}',
  ],
  ['zest-minifyjson', '', { error: 'SyntaxError: Unexpected end of JSON at line 1, column 1' }],

  ['zest-phpunserialize', 'i:42;', '42'],
  ['zest-phpunserialize', 'd:0.5;', '0.5'],
  ['zest-phpunserialize', 'i:12345678901234567890;', '12345678901234567890'],
  ['zest-phpunserialize', 'b:1;', 'true'],
  ['zest-phpunserialize', 'b:0;', 'false'],
  ['zest-phpunserialize', 'N;', ''],
  ['zest-phpunserialize', 's:5:"héllo";', { error: 'Could not decode string: field length mismatch' }],
  ['zest-phpunserialize', 's:6:"héllo";', 'héllo'],
  ['zest-phpunserialize', 's:4:"a";b";', 'a";b'],
  ['zest-phpunserialize', 's:0:"";', ''],
  ['zest-phpunserialize', 'a:2:{i:0;s:1:"a";i:1;i:2;}', '[\n  "a",\n  2\n]'],
  ['zest-phpunserialize', 'a:0:{}', '[]'],
  // PHP arrays are ordered: keys stay in the order written, integer-like ones included.
  ['zest-phpunserialize', 'a:2:{s:1:"k";b:1;i:5;N;}', '{\n  "k": true,\n  "5": null\n}'],
  [
    'zest-phpunserialize',
    'a:3:{s:1:"b";i:1;i:2;a:1:{i:0;d:0.10;}s:1:"a";d:12345678901234567890;}',
    '{\n  "b": 1,\n  "2": [\n    0.10\n  ],\n  "a": 12345678901234567890\n}',
  ],
  ['zest-phpunserialize', 'a:1:{i:1;s:1:"x";}', '{\n  "1": "x"\n}'],
  ['zest-phpunserialize', 'O:8:"stdClass":1:{s:4:"name";s:4:"Zoë";}', '{\n  "name": "Zoë"\n}'],
  ['zest-phpunserialize', 'O:8:"stdClass":2:{i:0;i:1;i:1;i:2;}', '[\n  1,\n  2\n]'],
  ['zest-phpunserialize', 'i:1;extra', { error: 'Invalid serialized string' }],
  ['zest-phpunserialize', 'i:12', { error: 'decodeInt: unexpected end of string' }],
  ['zest-phpunserialize', 'd:1.5', { error: 'decodeFloat: unexpected end of string' }],
  ['zest-phpunserialize', 'b:10;', { error: 'decodeBool: unexpected data length' }],
  ['zest-phpunserialize', 'b:2;', { error: 'decodeBool: found unexpected data' }],
  ['zest-phpunserialize', 's:3', { error: 'decodeString: no string length found' }],
  ['zest-phpunserialize', 's:9:"short";', { error: 'Could not decode string: field length mismatch' }],
  ['zest-phpunserialize', 'a:1', { error: 'decodeArray: no arraylength found' }],
  ['zest-phpunserialize', 'O:8', { error: 'decodeObject: no arraylength found' }],
  ['zest-phpunserialize', 'O:3:"Foo":0:{}', { error: 'decodeObject: object type not supported' }],
  ['zest-phpunserialize', 'O:8:"stdClass":1', { error: 'decodeArray: no arraylength found' }],
  ['zest-phpunserialize', 'x:1;', { error: 'unknown type found: x at 0' }],
  ['zest-phpunserialize', 'a:1:{i:0;q:1;}', { error: 'unknown type found: q at 9' }],
  ['zest-phpunserialize', '', { error: 'unknown type found:  at 0' }],

  [
    'zest-querytojson',
    '?a=1&b=x+y&a=2&c=%C3%A9&a=3',
    '{\n  "a": [\n    "1",\n    "2",\n    "3"\n  ],\n  "b": "x y",\n  "c": "é"\n}',
  ],
  ['zest-querytojson', '', '{}'],
  // Only one "?" is the query's mark; keys stay in the order written.
  ['zest-querytojson', '??a=1', '{\n  "?a": "1"\n}'],
  ['zest-querytojson', 'b=1&2=x&a=3', '{\n  "b": "1",\n  "2": "x",\n  "a": "3"\n}'],

  ['zest-replacesmartquotes', '“Hi” ‘there’', `"Hi" 'there'`],

  ['zest-reversestring', 'ab😀c', 'c😀ba'],
  ['zest-reversestring', '', ''],

  ['zest-rot13', 'Hello, World! é', 'Uryyb, Jbeyq! é'],

  ['zest-sha1', 'abc', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
  ['zest-sha1', nonAscii, 'c3274ec043a44fde3c39e0f914e57810cbe8fdd8'],
  ['zest-sha256', 'abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
  ['zest-sha256', '', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
  ['zest-sha256', nonAscii, 'ed48bf1a238c902172191a3a1f46532d86cc20dc6bea2f3f9a90215097b1e10c'],
  [
    'zest-sha512',
    'abc',
    'ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f',
  ],
  [
    'zest-sha512',
    nonAscii,
    '2d52a68396be08f057b97f28ab68c52462fd2919ac190e066850af0e8ec22d311fa1810d75f2ef23b00cb945ba4d2e733c8b22a3c4d179c0618e6b4f8fdd3c3a',
  ],

  ['zest-sumall', '1, 2\n3', '6'],
  ['zest-sumall', '0x10,,1e2 -0.5', '115.5'],
  ['zest-sumall', '0.1 0.2', '0.30000000000000004'],
  ['zest-sumall', '', '0'],
  ['zest-sumall', '1, two', { error: 'Input contains a non-number' }],

  ['zest-timetosecond', ' 1:02:03 ', '3723'],
  ['zest-timetosecond', '02:03', '123'],
  ['zest-timetosecond', '7', '7'],
  ['zest-timetosecond', '1:2:3:4', { error: 'Expected hh:mm:ss, mm:ss, or ss' }],
  ['zest-timetosecond', '1:x', { error: 'Expected hh:mm:ss, mm:ss, or ss' }],

  ['zest-tounicode', 'Aé😀', '\\u0041\\u00e9\\u{1f600}'],

  ['zest-upcase', 'straße é', 'STRASSE É'],

  ['zest-urldecode', 'a+b%20c%C3%A9', 'a b cé'],
  ['zest-urldecode', '%E0%A4%A', { error: /^URIError: / }],

  ['zest-urlencode', "a b&é/~*'()!", "a%20b%26%C3%A9%2F~*'()!"],
  ['zest-urlencode', '', ''],
];
