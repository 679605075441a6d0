// Base64 text of bytes and back, for sealed fields, backup headers, images
// and the MICR font handed to the PDF library.

/** Passed to String.fromCharCode this many at a time: more would overflow the call stack. */
const SLICE = 8192

/** The bytes as text of one character per byte (code points 0 to 255). */
export function bytesToBinary(bytes: Uint8Array): string {
  let binary = ''
  // apply, not a spread: spreading a typed array goes through its iterator, tens of times slower.
  for (let i = 0; i < bytes.length; i += SLICE)
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[])
  return binary
}

export function bytesToBase64(bytes: Uint8Array): string {
  return btoa(bytesToBinary(bytes))
}

/** Fails on text that is not Base64. */
export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}
