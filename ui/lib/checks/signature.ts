// The signature image of a bank account: picked in the file dialog, checked,
// and kept as a data URL that the check renderer draws.
import { bytesToBase64 } from '../core/base64'
import { openDialog, readFile } from '../core/host'
import { readSignatureImage } from './signatureImage'

export const SIGNATURE_MAX_BYTES = 500_000

export const SIGNATURE_NOT_PRINTABLE = 'Signature must be a PNG or JPEG image (a PNG of at most 4 megapixels)'

const MEDIA_TYPES = { PNG: 'image/png', JPEG: 'image/jpeg' } as const

// Media types by file name extension, as a file input reports them.
const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
}

/** The media type a file's name gives, "" when it names no image. */
export function imageMediaType(path: string): string {
  const extension = /\.([^./\\]+)$/.exec(path)?.[1].toLowerCase() ?? ''
  return IMAGE_TYPES[extension] ?? ''
}

/** Why a file cannot be the signature, or null when it can. */
export function signatureProblem(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith('image/')) return 'Signature must be an image'
  if (file.size > SIGNATURE_MAX_BYTES) return 'Signature image must be under 500KB'
  return null
}

export type SignaturePick = { dataUrl: string } | { problem: string } | null

/**
 * Asks for the image in the file dialog; null when the dialog was cancelled.
 * An image is refused here unless a check can draw it, so a check never
 * prints without the signature it was meant to carry. Its media type is
 * the one its bytes show, whatever the file's name says.
 */
export async function pickSignature(): Promise<SignaturePick> {
  const path = await openDialog({
    title: 'Signature image',
    filters: [
      { name: 'PNG or JPEG image', extensions: ['png', 'jpg', 'jpeg'] },
      { name: 'All files', extensions: ['*'] },
    ],
  })
  if (path === null) return null
  const type = imageMediaType(path)
  const early = signatureProblem({ type, size: 0 })
  if (early) return { problem: early }
  const bytes = await readFile(path)
  const problem = signatureProblem({ type, size: bytes.length })
  if (problem) return { problem }
  const image = readSignatureImage(`data:${type};base64,${bytesToBase64(bytes)}`)
  if (image === null) return { problem: SIGNATURE_NOT_PRINTABLE }
  return { dataUrl: `data:${MEDIA_TYPES[image.format]};base64,${bytesToBase64(bytes)}` }
}
