import { describe, expect, it } from 'vitest'
import { dataUrl, JPEG_4X2, jpegBytes, pngBytes } from '../../test/images'
import { MAX_PNG_PIXELS, readSignatureImage } from './signatureImage'

describe('readSignatureImage', () => {
  it.each([
    ['a PNG', dataUrl(pngBytes(3, 2)), 'PNG', 3, 2],
    ['a PNG under another image type', dataUrl(pngBytes(3, 2), 'image/x-anything'), 'PNG', 3, 2],
    ['a JPEG', JPEG_4X2, 'JPEG', 4, 2],
    ['a PNG of exactly the most pixels', dataUrl(pngBytes(2000, 2000, new Uint8Array(1))), 'PNG', 2000, 2000],
    ['a JPEG larger than a PNG may be (its pixels are not unpacked)', dataUrl(jpegBytes(8000, 8000), 'image/jpeg'), 'JPEG', 8000, 8000],
  ])('reads %s', (_case, url, format, width, height) => {
    expect(readSignatureImage(url)).toMatchObject({ format, width, height })
  })

  it.each([
    ['text that is not a data URL', 'signature.png'],
    ['an address', 'https://example.com/signature.png'],
    ['a data URL of another kind', `data:text/plain;base64,${btoa('hello')}`],
    ['a data URL without base64', 'data:image/png,%89PNG'],
    ['empty base64', 'data:image/png;base64,'],
    ['broken base64', 'data:image/png;base64,@@@@'],
    ['bytes of no image', 'data:image/png;base64,bm90IGEgcG5n'],
    ['a GIF', 'data:image/gif;base64,R0lGODlhAQABAAAAACw='],
    ['a PNG cut short in its header', dataUrl(pngBytes(3, 2).subarray(0, 30))],
    ['a PNG of no pixels', dataUrl(pngBytes(0, 2))],
    ['a PNG one pixel over the most', dataUrl(pngBytes(MAX_PNG_PIXELS + 1, 1, new Uint8Array(1)))],
    ['a PNG that claims 100,000 × 100,000 pixels', dataUrl(pngBytes(100_000, 100_000, new Uint8Array(10)))],
    ['a JPEG cut short before its frame', dataUrl(jpegBytes(4, 2, 40), 'image/jpeg')],
    ['a JPEG whose frame says 0 pixels high', dataUrl(jpegBytes(4, 0), 'image/jpeg')],
  ])('refuses %s', (_case, url) => {
    expect(readSignatureImage(url)).toBeNull()
  })
})
