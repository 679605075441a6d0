// Where the parts of a check sit, in inches: one layout for the printed check
// and for the check on the screen, so that the two cannot drift apart.
import type { PaperSettings } from './paper'

export const CHECK_WIDTH = 8.5
export const CHECK_HEIGHT = 3.5
export const AMOUNT_BOX_WIDTH = 1.5
export const AMOUNT_BOX_HEIGHT = 0.3
export const SIGNATURE_WIDTH = 2.5

export type LayoutSettings = Pick<PaperSettings, 'marginLeft' | 'marginRight' | 'marginTop' | 'micrBaseline' | 'offsetX' | 'offsetY'>

/** Lines of one check, from the top-left corner of the page (or of the check, for zone top 0 and no offsets). */
export interface CheckLayout {
  /** Top edge of the check's zone, moved by the printer offset. */
  zoneTop: number
  /** Left edge of the content; the printer offset moves it, the margins set it. */
  left: number
  right: number
  /** The content's width; the offset does not change it. */
  width: number
  /** Top of the first line of content. */
  top: number
  /** Bottom edge of the check. */
  bottom: number
  /** Top of "PAY TO THE" and of the amount box. */
  payLine: number
  /** Top of the amount in words. */
  wordsLine: number
  /** The line the amount in words stands on runs this far from `left`. */
  wordsWidth: number
  /** Where the payee's line ends, clear of the amount box. */
  payeeLineEnd: number
  amountBoxLeft: number
  memoLine: number
  signatureLeft: number
  /** Baseline of the MICR characters; the margins do not move it. */
  micrBaseline: number
}

export function checkLayout(settings: LayoutSettings, zoneTop = 0): CheckLayout {
  const zone = zoneTop + settings.offsetY
  const left = settings.marginLeft + settings.offsetX
  const width = CHECK_WIDTH - settings.marginLeft - settings.marginRight
  const right = left + width
  const top = zone + settings.marginTop
  const bottom = zone + CHECK_HEIGHT
  const payLine = top + 0.9
  return {
    zoneTop: zone,
    left,
    right,
    width,
    top,
    bottom,
    payLine,
    wordsLine: payLine + 0.5,
    wordsWidth: width - 0.8,
    payeeLineEnd: right - 1.6,
    amountBoxLeft: right - AMOUNT_BOX_WIDTH,
    memoLine: bottom - 1,
    signatureLeft: right - SIGNATURE_WIDTH,
    micrBaseline: bottom - settings.micrBaseline,
  }
}
