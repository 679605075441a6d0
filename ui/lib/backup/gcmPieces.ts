// AES-256-GCM with a 12-byte IV, one message and one 16-byte tag, worked in
// pieces: Web Crypto's AES-CTR makes the key stream and GHASH is our own. Web
// Crypto's AES-GCM takes the message whole and holds a copy of it, its output
// and that output grown for the tag at once; here only a piece is in flight,
// the text is turned where it lies, and the page's main thread is let go
// between pieces.
import { Ghash } from './ghash'

// Bytes given to the engine at a time.
export const PIECE_BYTES = 4 * 1024 * 1024
// Bytes folded into GHASH between two looks at the clock.
const FOLD_BYTES = 64 * 1024
// How long the work may hold the page's main thread before it lets go.
const HOLD_MS = 20

export const TAG_BYTES = 16

// Web Crypto takes views over plain ArrayBuffers only.
const plain = (bytes: Uint8Array) => bytes as Uint8Array<ArrayBuffer>

// A message the page posts to itself to come back to the work.
const RESUME = 'quillory:resume-sealing'
const resumers: (() => void)[] = []
const page = (globalThis as { window?: Window }).window

page?.addEventListener('message', (event) => {
  if (event.source === page && event.data === RESUME) resumers.shift()?.()
})

/**
 * Lets the page's waiting tasks run. A message posted to the page itself
 * queues once, without the clamp nested timers get and without the trip
 * through another process that a MessageChannel's message takes; without a
 * page (the tests), a timer does.
 */
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    if (!page) return void setTimeout(resolve, 0)
    resumers.push(resolve)
    // The message carries nothing, so any origin may see it.
    page.postMessage(RESUME, '*')
  })
}

/** Lets the page run whenever the work has held it for `HOLD_MS`. */
class Pacer {
  private since = performance.now()

  async pace(): Promise<void> {
    if (performance.now() - this.since < HOLD_MS) return
    await yieldToPage()
    this.since = performance.now()
  }
}

// The counter block of the text's block `index`: the IV, then 2 + index as 32 bits big-endian.
function counterBlock(iv: Uint8Array, index: number): Uint8Array<ArrayBuffer> {
  const block = new Uint8Array(16)
  block.set(iv)
  new DataView(block.buffer).setUint32(12, (index + 2) >>> 0)
  return block
}

// AES-CTR over `bytes` from counter block `counter`, into `out` at `at`.
async function turn(key: CryptoKey, counter: Uint8Array<ArrayBuffer>, bytes: Uint8Array, out: Uint8Array, at: number): Promise<void> {
  const result = await crypto.subtle.encrypt({ name: 'AES-CTR', counter, length: 32 }, key, plain(bytes))
  // A short answer would leave text unturned where it lies.
  if (result.byteLength !== bytes.length) throw new Error('the key stream came short')
  out.set(new Uint8Array(result), at)
  // Let go at once rather than at the next collection.
  ;(result as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0)
}

// E_K of one block: the key stream of 16 zero bytes under that counter block.
async function encryptBlock(key: CryptoKey, block: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-CTR', counter: block, length: 32 }, key, new Uint8Array(16)))
}

if (PIECE_BYTES % FOLD_BYTES !== 0 || FOLD_BYTES % 16 !== 0) throw new Error('pieces must be whole blocks')

// GHASH over the additional data, then the ciphertext, XOR E_K(J0).
class Authenticator {
  private readonly pacer = new Pacer()
  private readonly ghash: Ghash
  private readonly mask: Uint8Array
  private readonly aadBytes: number

  private constructor(ghash: Ghash, mask: Uint8Array, aadBytes: number) {
    this.ghash = ghash
    this.mask = mask
    this.aadBytes = aadBytes
  }

  static async start(key: CryptoKey, iv: Uint8Array, aad: Uint8Array): Promise<Authenticator> {
    if (iv.length !== 12) throw new Error('the IV must be 12 bytes')
    const j0 = counterBlock(iv, -1)
    const [h, mask] = await Promise.all([encryptBlock(key, new Uint8Array(16)), encryptBlock(key, j0)])
    const ghash = new Ghash(h)
    h.fill(0)
    ghash.update(aad)
    return new Authenticator(ghash, mask, aad.length)
  }

  // Folds in ciphertext, a whole number of blocks but at the end, letting the page run meanwhile.
  async update(ciphertext: Uint8Array): Promise<void> {
    for (let at = 0; at < ciphertext.length; at += FOLD_BYTES) {
      this.ghash.update(ciphertext.subarray(at, at + FOLD_BYTES))
      await this.pacer.pace()
    }
  }

  tag(textBytes: number): Uint8Array {
    const tag = this.ghash.finish(this.aadBytes, textBytes)
    for (let i = 0; i < TAG_BYTES; i++) tag[i] ^= this.mask[i]
    this.mask.fill(0)
    return tag
  }
}

/**
 * Seals `text` where it lies (it becomes the ciphertext) and gives the tag
 * that follows it. The bytes are changed piece by piece: a failure leaves
 * them part sealed.
 */
export async function sealInPlace(key: CryptoKey, iv: Uint8Array, aad: Uint8Array, text: Uint8Array): Promise<Uint8Array> {
  const auth = await Authenticator.start(key, iv, aad)
  for (let at = 0; at < text.length; at += PIECE_BYTES) {
    const piece = text.subarray(at, at + PIECE_BYTES)
    await turn(key, counterBlock(iv, at / 16), piece, text, at)
    await auth.update(piece)
  }
  return auth.tag(text.length)
}

const sameTag = (a: Uint8Array, b: Uint8Array) => {
  let diff = a.length ^ b.length
  for (let i = 0; i < TAG_BYTES; i++) diff |= a[i] ^ b[i]
  return diff === 0
}

/**
 * Checks `ciphertext` and `tag` first; only when they match, opens the
 * ciphertext piece by piece into `out` (which may be `ciphertext` itself) and
 * says true. On false nothing was opened.
 */
export async function openInto(
  key: CryptoKey,
  iv: Uint8Array,
  aad: Uint8Array,
  ciphertext: Uint8Array,
  tag: Uint8Array,
  out: Uint8Array,
): Promise<boolean> {
  if (out.length !== ciphertext.length) throw new Error('the opened bytes need as much room as the ciphertext')
  const auth = await Authenticator.start(key, iv, aad)
  await auth.update(ciphertext)
  if (!sameTag(auth.tag(ciphertext.length), tag)) return false
  for (let at = 0; at < ciphertext.length; at += PIECE_BYTES) {
    await turn(key, counterBlock(iv, at / 16), ciphertext.subarray(at, at + PIECE_BYTES), out, at)
    await yieldToPage()
  }
  return true
}
