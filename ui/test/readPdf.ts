// A rendered PDF read back through pdfjs-dist's drawing operations: every
// text, line and rectangle of each page in inches from the top-left corner.
import { getDocument, OPS } from 'pdfjs-dist/legacy/build/pdf.mjs'
import { expect } from 'vitest'

const STANDARD_FONTS = new URL('../node_modules/pdfjs-dist/standard_fonts/', import.meta.url).pathname

export interface PdfText {
  str: string
  /** Inches from the left edge to where the text starts. */
  x: number
  /** Inches from the page top to the text top (baseline less 0.85 × size). */
  top: number
  baseline: number
  size: number
  font: string
  width: number
  /** Rotation of the text in degrees, counter-clockwise. */
  angle: number
  opacity: number
  /** Fill colour [r, g, b], 0 to 255. */
  color: number[]
}

export interface PdfSegment {
  x1: number
  y1: number
  x2: number
  y2: number
  width: number
  color: number[]
  /** Dash pattern in inches; empty when solid. */
  dash: number[]
}

export interface PdfBox {
  x: number
  y: number
  w: number
  h: number
  /** "fill" or "stroke" for rectangles; absent for images. */
  paint?: 'fill' | 'stroke'
  color?: number[]
  width?: number
}

export interface PdfPage {
  width: number
  height: number
  texts: PdfText[]
  lines: PdfSegment[]
  rects: PdfBox[]
  images: PdfBox[]
}

const inches = (points: number) => points / 72

interface GraphicsState {
  opacity: number
  lineWidth: number
  ctm: number[]
  fill: number[]
  stroke: number[]
  dash: number[]
}

export async function readPdf(bytes: Uint8Array): Promise<PdfPage[]> {
  const pdf = await getDocument({ data: bytes.slice(), standardFontDataUrl: STANDARD_FONTS, verbosity: 0 }).promise
  const pages: PdfPage[] = []
  for (let n = 1; n <= pdf.numPages; n++) {
    const page = await pdf.getPage(n)
    const [, , widthPt, heightPt] = page.view
    const fromTop = (points: number) => inches(heightPt) - points / 72
    const { fnArray, argsArray } = await page.getOperatorList()
    const result: PdfPage = { width: inches(widthPt), height: inches(heightPt), texts: [], lines: [], rects: [], images: [] }
    let font = ''
    let size = 0
    let origin = [0, 0]
    let matrix = [1, 0, 0, 1, 0, 0]
    let gs: GraphicsState = { opacity: 1, lineWidth: 1, ctm: [1, 0, 0, 1, 0, 0], fill: [0, 0, 0], stroke: [0, 0, 0], dash: [] }
    const saved: GraphicsState[] = []
    // Paths wait for the operation that paints them.
    let pending: { lines: Omit<PdfSegment, 'color'>[]; rects: Omit<PdfBox, 'paint' | 'color'>[] } = { lines: [], rects: [] }
    const paint = (kind: 'fill' | 'stroke') => {
      for (const line of pending.lines) if (kind === 'stroke') result.lines.push({ ...line, color: [...gs.stroke] })
      for (const rect of pending.rects) {
        result.rects.push({ ...rect, paint: kind, color: [...(kind === 'fill' ? gs.fill : gs.stroke)], width: inches(gs.lineWidth) })
      }
      pending = { lines: [], rects: [] }
    }
    fnArray.forEach((fn, i) => {
      const args = argsArray[i]
      switch (fn) {
        case OPS.save: saved.push({ ...gs }); break
        case OPS.restore: gs = saved.pop()!; break
        case OPS.transform: gs.ctm = args; break
        case OPS.setGState:
          for (const [key, value] of args[0]) if (key === 'ca') gs.opacity = value
          break
        case OPS.setLineWidth: gs.lineWidth = args[0]; break
        case OPS.setDash: gs.dash = (args[0] as number[]).map(inches); break
        case OPS.setFillRGBColor: gs.fill = [...args]; break
        case OPS.setStrokeRGBColor: gs.stroke = [...args]; break
        case OPS.beginText: origin = [0, 0]; matrix = [1, 0, 0, 1, 0, 0]; break
        case OPS.setFont:
          font = page.commonObjs.get(args[0]).name
          size = args[1]
          break
        case OPS.moveText: origin = [origin[0] + args[0], origin[1] + args[1]]; break
        case OPS.setTextMatrix: matrix = args; origin = [args[4], args[5]]; break
        case OPS.showText: {
          const glyphs = args[0] as Array<{ unicode: string; width: number }>
          const width = glyphs.reduce((sum, g) => sum + (g.width * size) / 1000, 0)
          const baseline = fromTop(origin[1])
          result.texts.push({
            str: glyphs.map((g) => g.unicode).join(''),
            x: inches(origin[0]),
            top: baseline - (0.85 * size) / 72,
            baseline,
            size,
            font,
            width: inches(width),
            angle: Math.round((Math.atan2(matrix[1], matrix[0]) * 180) / Math.PI),
            opacity: gs.opacity,
            color: [...gs.fill],
          })
          break
        }
        case OPS.constructPath: {
          const [ops, coords] = args as [number[], number[]]
          let c = 0
          let start = [0, 0]
          for (const op of ops) {
            if (op === OPS.moveTo) {
              start = [coords[c], coords[c + 1]]
              c += 2
            } else if (op === OPS.lineTo) {
              pending.lines.push({
                x1: inches(start[0]), y1: fromTop(start[1]), x2: inches(coords[c]), y2: fromTop(coords[c + 1]),
                width: inches(gs.lineWidth), dash: [...gs.dash],
              })
              start = [coords[c], coords[c + 1]]
              c += 2
            } else if (op === OPS.rectangle) {
              const [x, y, w, h] = coords.slice(c, c + 4)
              pending.rects.push({ x: inches(Math.min(x, x + w)), y: fromTop(Math.max(y, y + h)), w: inches(Math.abs(w)), h: inches(Math.abs(h)) })
              c += 4
            }
          }
          break
        }
        case OPS.stroke: case OPS.closeStroke: paint('stroke'); break
        case OPS.fill: case OPS.eoFill: paint('fill'); break
        case OPS.endPath: pending = { lines: [], rects: [] }; break
        case OPS.paintImageXObject:
          result.images.push({ x: inches(gs.ctm[4]), y: fromTop(gs.ctm[5] + gs.ctm[3]), w: inches(gs.ctm[0]), h: inches(gs.ctm[3]) })
          break
      }
    })
    pages.push(result)
  }
  return pages
}

/** The document's text as a PDF reader extracts it, page by page. */
export async function extractText(bytes: Uint8Array): Promise<string[][]> {
  const pdf = await getDocument({ data: bytes.slice(), standardFontDataUrl: STANDARD_FONTS, verbosity: 0 }).promise
  const pages: string[][] = []
  for (let n = 1; n <= pdf.numPages; n++) {
    const content = await (await pdf.getPage(n)).getTextContent()
    pages.push(content.items.map((item) => ('str' in item ? item.str : '')).filter((s) => s !== ''))
  }
  return pages
}

/** The document's viewer preferences as a PDF reader takes them ({ PrintScaling: 'None' }), or null. */
export async function viewerPreferences(bytes: Uint8Array): Promise<Record<string, unknown> | null> {
  const pdf = await getDocument({ data: bytes.slice(), standardFontDataUrl: STANDARD_FONTS, verbosity: 0 }).promise
  return (await pdf.getViewerPreferences()) as Record<string, unknown> | null
}

export const docBytes = (doc: { output(type: 'arraybuffer'): ArrayBuffer }) => new Uint8Array(doc.output('arraybuffer'))

// --- finding what was drawn ------------------------------------------------

export function find(page: PdfPage, str: string): PdfText {
  const found = page.texts.filter((t) => t.str === str)
  expect(found, `one text ${JSON.stringify(str)}`).toHaveLength(1)
  return found[0]
}

export const right = (t: PdfText) => t.x + t.width
export const centre = (t: PdfText) => t.x + t.width / 2
export const near = (actual: number, expected: number, what = '') => expect(actual, what).toBeCloseTo(expected, 3)

/** Where a text is anchored for its alignment. */
export function anchor(t: PdfText, align: 'left' | 'right' | 'center'): number {
  return align === 'left' ? t.x : align === 'right' ? right(t) : centre(t)
}

/** A text, its alignment and anchor, baseline, font and size, and whether it is grey (110). */
export type Placed = [str: string, align: 'left' | 'right' | 'center', x: number, baseline: number, font: string, size: number, gray?: boolean]

/** Each text at its place; a text printed twice (the lender on a statement's coupon) is told apart by its baseline. */
export function expectPlaced(page: PdfPage, table: readonly Placed[]): void {
  for (const [str, align, x, baseline, font, size, gray = false] of table) {
    const t = page.texts.find((text) => text.str === str && Math.abs(text.baseline - baseline) < 1e-3)
    expect(t, `${str} at ${baseline}`).toBeDefined()
    if (!t) continue
    near(anchor(t, align), x, `${str} x`)
    expect([str, t.font, t.size, t.color]).toEqual([str, font, size, gray ? [110, 110, 110] : [0, 0, 0]])
  }
}
