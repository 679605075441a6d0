import { jsPDF } from 'jspdf'
import { getDocument, OPS } from 'pdfjs-dist/legacy/build/pdf.mjs'
import { describe, expect, it } from 'vitest'
import { helveticaWidth } from './helveticaMetrics'

// Every printable WinAnsi character, as the PDF standard fonts print them.
const PRINTABLE = [...Array(224).keys()]
  .map((i) => i + 32)
  .filter((code) => code !== 127)
  .map((code) => new TextDecoder('windows-1252').decode(new Uint8Array([code])))
  .filter((ch) => !/\p{Cc}/u.test(ch))

/** Each character drawn alone, and the width a PDF reader gives its glyph. */
async function readerWidths(style: 'normal' | 'bold'): Promise<Map<string, number>> {
  const doc = new jsPDF({ unit: 'pt', format: 'letter' })
  doc.setFont('helvetica', style)
  PRINTABLE.forEach((ch, i) => doc.text(ch, 10 + (i % 20) * 25, 20 + Math.floor(i / 20) * 20))
  const pdf = await getDocument({ data: new Uint8Array(doc.output('arraybuffer')), verbosity: 0 }).promise
  const { fnArray, argsArray } = await (await pdf.getPage(1)).getOperatorList()
  const widths = new Map<string, number>()
  let i = 0
  fnArray.forEach((fn, k) => {
    if (fn === OPS.showText) widths.set(PRINTABLE[i++], argsArray[k][0][0].width)
  })
  return widths
}

describe('helveticaWidth', () => {
  it.each(['normal', 'bold'] as const)('matches the widths a PDF reader uses for Helvetica %s', async (style) => {
    const widths = await readerWidths(style)
    expect(widths.size).toBe(PRINTABLE.length)
    for (const [ch, width] of widths) expect([ch, helveticaWidth(ch, style)]).toEqual([ch, width])
  })

  it.each([
    ['A', 'normal', 667],
    ['A', 'bold', 722],
    ['*', 'normal', 389],
    ['1', 'bold', 556],
    ['é', 'normal', 556],
  ] as const)('%s in %s is %d', (ch, style, width) => {
    expect(helveticaWidth(ch, style)).toBe(width)
  })

  it('has no width for characters outside WinAnsi', () => {
    expect(helveticaWidth('Ω', 'normal')).toBeUndefined()
    expect(helveticaWidth('\u0007', 'bold')).toBeUndefined()
  })
})
