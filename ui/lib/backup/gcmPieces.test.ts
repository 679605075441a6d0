// AES-256-GCM in pieces against the published GCM test cases and against
// Web Crypto's own AES-GCM, both ways, over lengths around the block and the
// piece; and a changed byte opens nothing.
import { describe, expect, it } from 'vitest'
import { Ghash } from './ghash'
import { PIECE_BYTES, openInto, sealInPlace } from './gcmPieces'

const hex = (text: string) => Uint8Array.from(text.match(/../g) ?? [], (pair) => parseInt(pair, 16))
const toHex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex')
// Compared as a whole: element by element, megabytes take minutes.
const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a.buffer, a.byteOffset, a.length).equals(b)

async function keys(raw: Uint8Array) {
  const [ctr, gcm] = await Promise.all(
    (['AES-CTR', 'AES-GCM'] as const).map((name) =>
      crypto.subtle.importKey('raw', raw as Uint8Array<ArrayBuffer>, name, false, ['encrypt', 'decrypt']),
    ),
  )
  return { ctr, gcm }
}

// Bytes that differ from block to block and from piece to piece.
function pattern(length: number, seed: number): Uint8Array {
  const bytes = new Uint8Array(length)
  let x = seed
  for (let i = 0; i < length; i++) {
    x = (Math.imul(x, 1103515245) + 12345) | 0
    bytes[i] = x >>> 24
  }
  return bytes
}

// McGrew and Viega's published GCM test cases with a 256-bit key (13 to 16).
const K15 = 'feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308'
const P15 =
  'd9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255'
const C15 =
  '522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad'
const PUBLISHED = [
  { name: 'case 13', key: '00'.repeat(32), iv: '00'.repeat(12), aad: '', text: '', sealed: '', tag: '530f8afbc74536b9a963b4f1c4cb738b' },
  {
    name: 'case 14', key: '00'.repeat(32), iv: '00'.repeat(12), aad: '', text: '00'.repeat(16),
    sealed: 'cea7403d4d606b6e074ec5d3baf39d18', tag: 'd0d1c8a799996bf0265b98b5d48ab919',
  },
  { name: 'case 15', key: K15, iv: 'cafebabefacedbaddecaf888', aad: '', text: P15, sealed: C15, tag: 'b094dac5d93471bdec1a502270e3cc6c' },
  {
    name: 'case 16', key: K15, iv: 'cafebabefacedbaddecaf888', aad: 'feedfacedeadbeeffeedfacedeadbeefabaddad2',
    text: P15.slice(0, 120), sealed: C15.slice(0, 120), tag: '76fc6ece0f4e1768cddf8853bb2d551b',
  },
]

describe('GHASH', () => {
  it('gives the published value of McGrew and Viega\'s GCM test case 2 (H, no additional data, one block)', () => {
    const ghash = new Ghash(hex('66e94bd4ef8a2c3b884cfa59ca342b2e'))
    ghash.update(hex('0388dace60b6a392f328c2b971b2fe78'))
    expect(toHex(ghash.finish(0, 16))).toBe('f38cbb1ad69223dcc3457ae5b6b0f885')
  })

  it('gives the same fed whole or in pieces of whole blocks', () => {
    const h = pattern(16, 1)
    const text = pattern(16 * 40 + 7, 2)
    const whole = new Ghash(h)
    whole.update(text)
    const pieces = new Ghash(h)
    for (const [from, to] of [[0, 16], [16, 160], [160, 640], [640, text.length]]) pieces.update(text.subarray(from, to))
    expect(pieces.finish(0, text.length)).toEqual(whole.finish(0, text.length))
  })
})

describe('AES-256-GCM in pieces', () => {
  it.each(PUBLISHED)('seals and opens $name as published', async ({ key, iv, aad, text, sealed, tag }) => {
    const { ctr } = await keys(hex(key))
    const bytes = hex(text)
    expect(toHex(await sealInPlace(ctr, hex(iv), hex(aad), bytes))).toBe(tag)
    expect(toHex(bytes)).toBe(sealed)
    expect(await openInto(ctr, hex(iv), hex(aad), bytes, hex(tag), bytes)).toBe(true)
    expect(toHex(bytes)).toBe(text)
  })

  const P = PIECE_BYTES
  const lengths: [number, number][] = [
    [0, 0], [1, 1], [15, 13], [16, 16], [17, 250], [P - 1, 17], [P, 0], [P + 1, 31], [3 * P + 17, 250],
  ]

  it.each(lengths)('%i bytes under %i bytes of additional data: sealed here, opened by Web Crypto, and back', async (length, aadLength) => {
    const { ctr, gcm } = await keys(pattern(32, length))
    const iv = pattern(12, length + 1)
    const aad = pattern(aadLength, length + 2)
    const text = pattern(length, length + 3)
    const params = { name: 'AES-GCM', iv: iv as Uint8Array<ArrayBuffer>, additionalData: aad as Uint8Array<ArrayBuffer>, tagLength: 128 }

    const ours = text.slice()
    const tag = await sealInPlace(ctr, iv, aad, ours)
    const sealed = new Uint8Array(length + 16)
    sealed.set(ours)
    sealed.set(tag, length)
    expect(same(new Uint8Array(await crypto.subtle.decrypt(params, gcm, sealed)), text)).toBe(true)

    const theirs = new Uint8Array(await crypto.subtle.encrypt(params, gcm, text as Uint8Array<ArrayBuffer>))
    expect(same(theirs, sealed)).toBe(true)
    const opened = new Uint8Array(length)
    expect(await openInto(ctr, iv, aad, theirs.subarray(0, length), theirs.subarray(length), opened)).toBe(true)
    expect(same(opened, text)).toBe(true)
  }, 60_000)

  it('opens nothing when any byte changed or the key is another, and says so', async () => {
    const { ctr } = await keys(pattern(32, 9))
    const other = (await keys(pattern(32, 10))).ctr
    const iv = pattern(12, 11)
    const aad = pattern(21, 12)
    const text = pattern(100, 13)
    const sealed = text.slice()
    const tag = await sealInPlace(ctr, iv, aad, sealed)
    const flip = (bytes: Uint8Array, at: number) => {
      const copy = bytes.slice()
      copy[at] ^= 0x80
      return copy
    }
    const cases = [
      { what: 'the additional data', key: ctr, aad: flip(aad, 20), sealed, tag },
      { what: 'the first byte', key: ctr, aad, sealed: flip(sealed, 0), tag },
      { what: 'the last byte', key: ctr, aad, sealed: flip(sealed, 99), tag },
      { what: 'the tag', key: ctr, aad, sealed, tag: flip(tag, 15) },
      { what: 'the IV', key: ctr, aad, sealed, tag, iv: flip(iv, 0) },
      { what: 'a short tag', key: ctr, aad, sealed, tag: tag.subarray(0, 15) },
      { what: 'another key', key: other, aad, sealed, tag },
    ]
    for (const { what, key, aad: data, sealed: bytes, tag: given, iv: otherIv } of cases) {
      const into = new Uint8Array(bytes.length)
      expect(await openInto(key, otherIv ?? iv, data, bytes, given, into), what).toBe(false)
      expect(into.every((b) => b === 0), what).toBe(true)
      // Where it lies, the ciphertext stays as it was.
      const inPlace = bytes.slice()
      expect(await openInto(key, otherIv ?? iv, data, inPlace, given, inPlace), what).toBe(false)
      expect(inPlace, what).toEqual(bytes)
    }
    expect(await openInto(ctr, iv, aad, sealed, tag, sealed)).toBe(true)
    expect(sealed).toEqual(text)
  })
})
