import { beforeEach, describe, expect, it, vi } from 'vitest'
import { openDialog, readFile } from '../core/host'
import { jpegBytes, pngBytes } from '../../test/images'
import { pickSignature, SIGNATURE_NOT_PRINTABLE } from './signature'

vi.mock('../core/host', () => ({ openDialog: vi.fn(), readFile: vi.fn() }))

function picked(path: string, bytes: Uint8Array) {
  vi.mocked(openDialog).mockResolvedValue(path)
  vi.mocked(readFile).mockResolvedValue(bytes)
  return pickSignature()
}

const GIF = new TextEncoder().encode('GIF89a\u0001\u0000\u0001\u0000\u0000\u0000\u0000;')
const WEBP = new TextEncoder().encode('RIFF\u0010\u0000\u0000\u0000WEBPVP8 ')
const BMP = new Uint8Array([0x42, 0x4d, ...new Uint8Array(60)])
const JPEG = jpegBytes()

beforeEach(() => vi.clearAllMocks())

describe('pickSignature', () => {
  it.each<[string, string, Uint8Array]>([
    ['a GIF', 'sig.gif', GIF],
    ['a WebP', 'sig.webp', WEBP],
    ['a BMP', 'sig.bmp', BMP],
    ['a text file named .png', 'sig.png', new TextEncoder().encode('not an image at all, just some words')],
    ['a PNG of 16000 × 4000 pixels', 'sig.png', pngBytes(16000, 4000, new Uint8Array(10))],
  ])('refuses %s when it is chosen, as a check could not draw it', async (_, path, bytes) => {
    expect(await picked(path, bytes)).toEqual({ problem: SIGNATURE_NOT_PRINTABLE })
  })

  it('takes a PNG of 4 megapixels', async () => {
    const bytes = pngBytes(2000, 2000, new Uint8Array(10))
    expect(await picked('sig.png', bytes)).toEqual({ dataUrl: `data:image/png;base64,${Buffer.from(bytes).toString('base64')}` })
  })

  it('takes a JPEG by its bytes, whatever its name says', async () => {
    expect(await picked('sig.png', JPEG)).toEqual({ dataUrl: `data:image/jpeg;base64,${Buffer.from(JPEG).toString('base64')}` })
  })

  it('refuses a file that names no image before reading it', async () => {
    expect(await picked('notes.txt', GIF)).toEqual({ problem: 'Signature must be an image' })
    expect(readFile).not.toHaveBeenCalled()
  })
})
