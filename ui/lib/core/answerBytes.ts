// Reading the body of a host answer in the window.
// From this size on, an answer is read piece by piece into one buffer of the
// announced length, so the web view holds no second copy of it meanwhile.
export const STREAMED_ANSWER_BYTES = 1 << 20

/** The whole body of an answer of the host. */
export async function answerBytes(response: Response): Promise<Uint8Array> {
  const length = Number(response.headers.get('Content-Length'))
  if (!response.body || !Number.isSafeInteger(length) || length < STREAMED_ANSWER_BYTES)
    return new Uint8Array(await response.arrayBuffer())
  const bytes = new Uint8Array(length)
  const reader = response.body.getReader()
  let filled = 0
  for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
    if (filled + piece.value.length > length) {
      await reader.cancel()
      throw new Error('the host answered more bytes than it announced')
    }
    bytes.set(piece.value, filled)
    filled += piece.value.length
  }
  if (filled !== length) throw new Error('the host answered fewer bytes than it announced')
  return bytes
}
