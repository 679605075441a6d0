// A host answer's body read in the window: small ones whole, large ones piece
// by piece into one buffer of the announced length, which must be exact.
import { describe, expect, it } from 'vitest'
import { STREAMED_ANSWER_BYTES, answerBytes } from './answerBytes'

function patterned(length: number): Uint8Array {
  const bytes = new Uint8Array(length)
  for (let i = 0; i < length; i++) bytes[i] = (Math.imul(i, 2654435761) >>> 24) ^ (i & 0xff)
  return bytes
}
const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a.buffer, a.byteOffset, a.length).equals(b)

/** An answer whose body arrives in pieces of `piece` bytes, announcing `announced` bytes. */
function answer(bytes: Uint8Array, announced: number | null, piece = 8192): Response {
  let at = 0
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (at >= bytes.length) return controller.close()
      controller.enqueue(bytes.slice(at, at + piece))
      at += piece
    },
  })
  const headers: Record<string, string> = announced === null ? {} : { 'Content-Length': String(announced) }
  return new Response(body, { headers })
}

describe('answerBytes', () => {
  const large = STREAMED_ANSWER_BYTES * 3 + 5
  it.each([
    ['a large answer in 8 KiB pieces', large, 8192],
    ['a large answer in uneven pieces', large, 65_537],
    ['a small answer', 1000, 100],
    ['an empty answer', 0, 100],
  ])('%s comes whole and equal', async (_, length, piece) => {
    const bytes = patterned(length)
    const read = await answerBytes(answer(bytes, length, piece))
    expect(read.length).toBe(length)
    expect(same(read, bytes)).toBe(true)
  })

  it('reads an answer without a length whole', async () => {
    const bytes = patterned(large)
    expect(same(await answerBytes(answer(bytes, null)), bytes)).toBe(true)
  })

  it.each([
    ['more bytes than it announced', large + 1, large],
    ['fewer bytes than it announced', large - 1, large],
  ])('refuses a large answer of %s', async (what, length, announced) => {
    await expect(answerBytes(answer(patterned(length), announced))).rejects.toThrow(`the host answered ${what}`)
  })
})
