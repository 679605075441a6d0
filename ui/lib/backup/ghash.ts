// GHASH, the authenticator of AES-GCM: the blocks of the additional data and
// of the ciphertext, each padded to 16 bytes, then their lengths in bits,
// folded as Y = (Y xor X) * H in GF(2^128) modulo x^128 + x^7 + x^2 + x + 1.
//
// H is secret, so the multiply is constant time: no branch and no memory
// index depends on H or on the running value. A 32 x 32 carry-less product is
// made of integer products whose operands keep only every fourth bit: each
// column then adds up at most eight ones, so its carries stay in the three
// bits above it, which are masked off.
//
// A block's bit i (the most significant bit of its first byte being bit 0) is
// the coefficient of x^i; held in words, word j carries x^(32j) to
// x^(32j+31) with x^(32j+k) at bit k, which is a block's big-endian word with
// its bits reversed.

const M0 = 0x11111111
const M1 = 0x22222222
const M2 = 0x44444444
const M3 = 0x88888888

// The low 32 bits of the carry-less product of x and y, y given split by the four masks.
function low(x: number, y0: number, y1: number, y2: number, y3: number): number {
  const x0 = x & M0
  const x1 = x & M1
  const x2 = x & M2
  const x3 = x & M3
  const z0 = Math.imul(x0, y0) ^ Math.imul(x1, y3) ^ Math.imul(x2, y2) ^ Math.imul(x3, y1)
  const z1 = Math.imul(x0, y1) ^ Math.imul(x1, y0) ^ Math.imul(x2, y3) ^ Math.imul(x3, y2)
  const z2 = Math.imul(x0, y2) ^ Math.imul(x1, y1) ^ Math.imul(x2, y0) ^ Math.imul(x3, y3)
  const z3 = Math.imul(x0, y3) ^ Math.imul(x1, y2) ^ Math.imul(x2, y1) ^ Math.imul(x3, y0)
  return (z0 & M0) | (z1 & M1) | (z2 & M2) | (z3 & M3)
}

export function reverseBits(x: number): number {
  x = ((x >>> 1) & 0x55555555) | ((x & 0x55555555) << 1)
  x = ((x >>> 2) & 0x33333333) | ((x & 0x33333333) << 2)
  x = ((x >>> 4) & 0x0f0f0f0f) | ((x & 0x0f0f0f0f) << 4)
  x = ((x >>> 8) & 0x00ff00ff) | ((x & 0x00ff00ff) << 8)
  return (x >>> 16) | (x << 16)
}

const readWord = (bytes: Uint8Array, at: number) =>
  (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]

/** GHASH under one H, fed in sections (the additional data, then the ciphertext, possibly in pieces). */
export class Ghash {
  // The running value, word 0 holding x^0 to x^31.
  private y0 = 0
  private y1 = 0
  private y2 = 0
  private y3 = 0
  // H's nine Karatsuba operands, each split by the masks, itself then
  // bit-reversed: the high half of x * y is the reversed low half of
  // rev(x) * rev(y), shifted by one.
  private readonly q = new Int32Array(72)
  private readonly block = new Uint8Array(16)

  constructor(hBlock: Uint8Array) {
    const [h0, h1, h2, h3] = [0, 4, 8, 12].map((at) => reverseBits(readWord(hBlock, at)))
    const operands = [h0, h1, h0 ^ h1, h2, h3, h2 ^ h3, h0 ^ h2, h1 ^ h3, h0 ^ h1 ^ h2 ^ h3]
    operands.forEach((y, i) => {
      const r = reverseBits(y)
      this.q.set([y & M0, y & M1, y & M2, y & M3, r & M0, r & M1, r & M2, r & M3], 8 * i)
    })
  }

  /**
   * Folds in `bytes`, a whole number of blocks except at the end of a
   * section, whose last block is padded with zeros.
   */
  update(bytes: Uint8Array): void {
    const whole = bytes.length & ~15
    for (let at = 0; at < whole; at += 16)
      this.fold(readWord(bytes, at), readWord(bytes, at + 4), readWord(bytes, at + 8), readWord(bytes, at + 12))
    if (whole < bytes.length) {
      const last = this.block
      last.fill(0)
      last.set(bytes.subarray(whole))
      this.update(last)
    }
  }

  /** The tag's GHASH part after the two sections' lengths in bytes; the value is used up. */
  finish(aadBytes: number, textBytes: number): Uint8Array {
    const bits = (n: number): [number, number] => [Math.floor(n / 0x20000000), (n * 8) >>> 0]
    this.fold(...bits(aadBytes), ...bits(textBytes))
    const out = new Uint8Array(16)
    const view = new DataView(out.buffer)
    ;[this.y0, this.y1, this.y2, this.y3].forEach((y, j) => view.setUint32(4 * j, reverseBits(y) >>> 0))
    this.y0 = this.y1 = this.y2 = this.y3 = 0
    return out
  }

  // Y = (Y xor X) * H, X given as its four big-endian words.
  private fold(w0: number, w1: number, w2: number, w3: number): void {
    const q = this.q
    // Reversed, an input word is in the running value's order, and the running value's reversal is in the input's.
    const a0 = this.y0 ^ reverseBits(w0)
    const a1 = this.y1 ^ reverseBits(w1)
    const a2 = this.y2 ^ reverseBits(w2)
    const a3 = this.y3 ^ reverseBits(w3)
    const r0 = reverseBits(this.y0) ^ w0
    const r1 = reverseBits(this.y1) ^ w1
    const r2 = reverseBits(this.y2) ^ w2
    const r3 = reverseBits(this.y3) ^ w3
    // Karatsuba twice: three 64 x 64 products, each of three 32 x 32 ones,
    // each 32 x 32 one as its low word (e) and its high word (h).
    const e0 = low(a0, q[0], q[1], q[2], q[3])
    const h0 = high(r0, q[4], q[5], q[6], q[7])
    const e1 = low(a1, q[8], q[9], q[10], q[11])
    const h1 = high(r1, q[12], q[13], q[14], q[15])
    const e2 = low(a0 ^ a1, q[16], q[17], q[18], q[19])
    const h2 = high(r0 ^ r1, q[20], q[21], q[22], q[23])
    const e3 = low(a2, q[24], q[25], q[26], q[27])
    const h3 = high(r2, q[28], q[29], q[30], q[31])
    const e4 = low(a3, q[32], q[33], q[34], q[35])
    const h4 = high(r3, q[36], q[37], q[38], q[39])
    const e5 = low(a2 ^ a3, q[40], q[41], q[42], q[43])
    const h5 = high(r2 ^ r3, q[44], q[45], q[46], q[47])
    const b0 = a0 ^ a2
    const b1 = a1 ^ a3
    const s0 = r0 ^ r2
    const s1 = r1 ^ r3
    const e6 = low(b0, q[48], q[49], q[50], q[51])
    const h6 = high(s0, q[52], q[53], q[54], q[55])
    const e7 = low(b1, q[56], q[57], q[58], q[59])
    const h7 = high(s1, q[60], q[61], q[62], q[63])
    const e8 = low(b0 ^ b1, q[64], q[65], q[66], q[67])
    const h8 = high(s0 ^ s1, q[68], q[69], q[70], q[71])
    // The three 128-bit products: of the low halves, of the high halves, of their sums.
    const l0 = e0
    const l1 = h0 ^ e2 ^ e0 ^ e1
    const l2 = e1 ^ h2 ^ h0 ^ h1
    const l3 = h1
    const u0 = e3
    const u1 = h3 ^ e5 ^ e3 ^ e4
    const u2 = e4 ^ h5 ^ h3 ^ h4
    const u3 = h4
    // The 256-bit product z0..z7, the sums' product less the other two in its middle.
    const z2 = l2 ^ e6 ^ l0 ^ u0
    const z3 = l3 ^ h6 ^ e8 ^ e6 ^ e7 ^ l1 ^ u1
    const z4 = u0 ^ e7 ^ h8 ^ h6 ^ h7 ^ l2 ^ u2
    const z5 = u1 ^ h7 ^ l3 ^ u3
    // x^128 = x^7 + x^2 + x + 1: the high half folds in shifted by 0, 1, 2 and 7,
    // and what those shifts push past x^127 folds in once more.
    const over = (u3 >>> 31) ^ (u3 >>> 30) ^ (u3 >>> 25)
    this.y0 = l0 ^ z4 ^ (z4 << 1) ^ (z4 << 2) ^ (z4 << 7) ^ over ^ (over << 1) ^ (over << 2) ^ (over << 7)
    this.y1 = l1 ^ z5 ^ (z5 << 1) ^ (z4 >>> 31) ^ (z5 << 2) ^ (z4 >>> 30) ^ (z5 << 7) ^ (z4 >>> 25)
    this.y2 = z2 ^ u2 ^ (u2 << 1) ^ (z5 >>> 31) ^ (u2 << 2) ^ (z5 >>> 30) ^ (u2 << 7) ^ (z5 >>> 25)
    this.y3 = z3 ^ u3 ^ (u3 << 1) ^ (u2 >>> 31) ^ (u3 << 2) ^ (u2 >>> 30) ^ (u3 << 7) ^ (u2 >>> 25)
  }
}

// The high word of a 32 x 32 carry-less product, from the operands reversed.
const high = (rx: number, r0: number, r1: number, r2: number, r3: number) => reverseBits(low(rx, r0, r1, r2, r3)) >>> 1
