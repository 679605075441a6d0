// Names, addresses and amounts that must print whole: a block of texts wrapped
// within a box, set smaller only as far as it takes, and a column's amounts set
// in the largest size at which its widest one fits.

import type { jsPDF } from 'jspdf'
import { drawText, textWidth, wrapToWidth, type TextStyle } from './pdfDraw'

/** The largest size, at most `size`, at which every text is at most `room` inches wide. */
export function sizeToFit(texts: Iterable<string>, room: number, size: number, style: TextStyle = 'normal'): number {
  let widest = 0
  for (const text of texts) widest = Math.max(widest, textWidth(text, size, style))
  // A hair of slack: a room computed as the widest text plus a gap less the gap must still fit it.
  return widest <= room + 1e-9 ? size : (size * room) / widest
}

/** One text of a block at the size it takes when the block is not made smaller. */
export interface BlockText {
  text: string
  size: number
  style?: TextStyle
  /** Inches from each of its lines to the next at that size; smaller in proportion when the block is. */
  step: number
}

/** Where a block may stand: its width, and the height its lines' steps may add up to. */
export interface BlockBox {
  width: number
  height: number
}

/** A drawn line of a block: its text, size and style, and its baseline below the first one. */
export interface BlockLine {
  text: string
  size: number
  style: TextStyle
  /** Inches below the first line's baseline. */
  dy: number
  /** Inches to the line that would follow it. */
  step: number
}

export interface FittedBlock {
  lines: BlockLine[]
  /** 1 at the sizes given; below 1 when the block was set smaller. */
  scale: number
  /** False when even the smallest size leaves it taller than its box: it is drawn whole all the same. */
  fits: boolean
  /** Per text given, how many lines it took (0 for an empty one). */
  counts: number[]
}

/** Sizes are not made smaller than this share of the sizes given. */
export const SMALLEST_SCALE = 0.6
const SCALE_STEP = 0.05

function layout(texts: readonly BlockText[], box: BlockBox, scale: number): FittedBlock {
  const lines: BlockLine[] = []
  const counts: number[] = []
  // Each line steps down by its own size from the one before it.
  let height = 0
  for (const { text, size: given, style = 'normal', step: givenStep } of texts) {
    if (text.trim() === '') {
      counts.push(0)
      continue
    }
    const size = given * scale
    const step = givenStep * scale
    const wrapped = wrapToWidth(text, box.width, size, style)
    counts.push(wrapped.length)
    for (const part of wrapped) {
      const dy = lines.length === 0 ? 0 : height
      lines.push({ text: part, size, style, dy, step })
      height = dy + step
    }
  }
  return { lines, scale, fits: height <= box.height + 1e-9, counts }
}

/** Draws the block's lines with the first baseline at (x, y). */
export function drawBlock(doc: jsPDF, block: FittedBlock, x: number, y: number, gray = 0): void {
  for (const line of block.lines) drawText(doc, line.text, x, y + line.dy, { size: line.size, style: line.style, gray })
}

/** The baseline after the block's last line, the way a line of the block would step to it. */
export function blockEnd(block: FittedBlock, y: number): number {
  const last = block.lines.at(-1)
  return last === undefined ? y : y + last.dy + last.step
}

/**
 * Every text wrapped within the box's width, one after the other, at the given
 * sizes when the lines fit the box's height, else at the largest smaller scale
 * (in steps of 5 %, down to 60 %) at which they do. Nothing is cut: a block
 * that does not fit even then is laid out at the smallest scale and says so.
 * Empty texts take no line.
 */
export function fitBlock(texts: readonly BlockText[], box: BlockBox): FittedBlock {
  let fitted = layout(texts, box, 1)
  for (let scale = 1 - SCALE_STEP; !fitted.fits && scale >= SMALLEST_SCALE - 1e-9; scale -= SCALE_STEP) {
    fitted = layout(texts, box, scale)
  }
  return fitted
}
