// The signature image as a check draws it. The stored data URL is read here,
// not by the PDF library: the library takes any text it cannot decode for an
// address to fetch, and it inflates a PNG into every one of the pixels its
// header claims, so a small crafted file could keep the page busy for minutes.

import { base64ToBytes } from '../core/base64'

export type SignatureFormat = 'PNG' | 'JPEG'

export interface SignatureImage {
  format: SignatureFormat
  bytes: Uint8Array
  width: number
  height: number
}

/** Ample for the 1.5 × 0.42 in box at any printer's resolution. */
export const MAX_PNG_PIXELS = 4_000_000

export const SIGNATURE_NOT_DRAWN =
  'The signature image could not be drawn, so the check has no signature. On the Accounts page, choose a PNG or JPEG image (a PNG of at most 4 megapixels).'

const DATA_URL = /^data:image\/[a-z0-9.+-]+;base64,([A-Za-z0-9+/]+={0,2})$/i
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]

function base64Bytes(text: string): Uint8Array | null {
  try {
    return base64ToBytes(text)
  } catch {
    return null
  }
}

const u16 = (b: Uint8Array, i: number) => (b[i] << 8) | b[i + 1]
const u32 = (b: Uint8Array, i: number) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0

/** Width and height from the IHDR chunk, which must come first. */
function pngSize(b: Uint8Array): [number, number] | null {
  if (b.length < 33 || PNG_SIGNATURE.some((byte, i) => b[i] !== byte)) return null
  if (String.fromCharCode(b[12], b[13], b[14], b[15]) !== 'IHDR') return null
  return [u32(b, 16), u32(b, 20)]
}

/** Width and height from the first start-of-frame segment before the scan. */
function jpegSize(b: Uint8Array): [number, number] | null {
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return null
  let i = 2
  while (i + 3 < b.length) {
    if (b[i] !== 0xff) return null
    const marker = b[i + 1]
    if (marker === 0xff) {
      i += 1
      continue
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      i += 2
      continue
    }
    if (marker === 0xda || marker === 0xd9) return null
    const length = u16(b, i + 2)
    const isFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc
    if (isFrame) return i + 8 < b.length ? [u16(b, i + 7), u16(b, i + 5)] : null
    if (length < 2) return null
    i += 2 + length
  }
  return null
}

/** The image of a stored data URL, or null when a check cannot draw it. */
export function readSignatureImage(dataUrl: string): SignatureImage | null {
  const match = DATA_URL.exec(dataUrl)
  const bytes = match === null ? null : base64Bytes(match[1])
  if (bytes === null) return null
  const png = pngSize(bytes)
  const size = png ?? jpegSize(bytes)
  if (size === null) return null
  const [width, height] = size
  if (width === 0 || height === 0) return null
  if (png !== null && width * height > MAX_PNG_PIXELS) return null
  return { format: png !== null ? 'PNG' : 'JPEG', bytes, width, height }
}
