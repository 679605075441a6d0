import { jsPDF } from 'jspdf'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { joinPath, openPath, resolveDirectory, writeFile } from './host'
import { MAX_STEM_BYTES, openPdf, safeFileName } from './output'

vi.mock('./host', () => ({
  resolveDirectory: vi.fn(),
  joinPath: vi.fn(),
  writeFile: vi.fn(),
  openPath: vi.fn(),
}))

const NOW = 1773500000123
const calls: string[] = []
const written = new Map<string, Uint8Array>()

beforeEach(() => {
  calls.length = 0
  written.clear()
  vi.clearAllMocks()
  vi.spyOn(Date, 'now').mockReturnValue(NOW)
  vi.mocked(resolveDirectory).mockImplementation(async (dir) => (calls.push(`resolve ${dir}`), '/tmp/quillory'))
  vi.mocked(joinPath).mockImplementation(async (...parts) => (calls.push(`join ${parts.join(' + ')}`), parts.join('/')))
  vi.mocked(writeFile).mockImplementation(async (path, bytes) => {
    calls.push(`write ${path}`)
    written.set(path, bytes)
  })
  vi.mocked(openPath).mockImplementation(async (path) => (calls.push(`open ${path}`), null))
})
afterEach(() => vi.restoreAllMocks())

function sampleDoc(): jsPDF {
  const doc = new jsPDF({ unit: 'in', format: 'letter' })
  doc.text('Check 1042', 1, 1)
  return doc
}

describe('safeFileName', () => {
  it.each([
    ['check-1042', 'check-1042'],
    ['checks-Ops/Payroll', 'checks-Ops_Payroll'],
    ['checks-C:\\Users', 'checks-C__Users'],
    ['checks-<a>|"b"?*', 'checks-_a___b___'],
    ['checks-tab\there\nnew', 'checks-tab_here_new'],
    ['checks-../../etc', 'checks-.._.._etc'],
    ['checks-Café Über & Co.', 'checks-Café Über & Co.'],
  ])('%j → %j', (name, safe) => {
    expect(safeFileName(name)).toBe(safe)
  })

  it.each<[string, string]>([
    ['ASCII', 'x'],
    ['two-byte letters', 'é'],
    ['three-byte letters', '語'],
    ['letters beyond the first plane', '𝒜'],
  ])('cuts a long nickname of %s at a character, the file name within 255 bytes', (_, ch) => {
    const stem = safeFileName(`checks-${ch.repeat(300)}`)
    const bytes = new TextEncoder().encode(`${stem}-${NOW}.pdf`).length
    expect(bytes).toBeLessThanOrEqual(255)
    expect(new TextEncoder().encode(stem).length).toBeGreaterThan(MAX_STEM_BYTES - 4)
    expect(stem).toBe(`checks-${ch.repeat([...stem].length - 7)}`)
  })
})

describe('openPdf', () => {
  it('writes {name}-{ms}.pdf in the temporary folder and then opens it', async () => {
    const doc = sampleDoc()
    await openPdf(doc, 'check-1042')
    const path = `/tmp/quillory/check-1042-${NOW}.pdf`
    expect(calls).toEqual(['resolve Temp', `join /tmp/quillory + check-1042-${NOW}.pdf`, `write ${path}`, `open ${path}`])
    const bytes = written.get(path)!
    expect(new TextDecoder().decode(bytes.slice(0, 5))).toBe('%PDF-')
    expect(bytes).toEqual(new Uint8Array(doc.output('arraybuffer')))
  })

  it('fails with the opener\'s text when no viewer opens the file, which stays written', async () => {
    vi.mocked(openPath).mockRejectedValue('No application is associated with PDF files')
    await expect(openPdf(sampleDoc(), 'test-check')).rejects.toBe('No application is associated with PDF files')
    expect([...written.keys()]).toEqual([`/tmp/quillory/test-check-${NOW}.pdf`])
  })

  it('does not open anything when the write is refused', async () => {
    vi.mocked(writeFile).mockRejectedValue('forbidden path: /tmp/quillory/x.pdf')
    await expect(openPdf(sampleDoc(), 'x')).rejects.toBe('forbidden path: /tmp/quillory/x.pdf')
    expect(openPath).not.toHaveBeenCalled()
  })
})
