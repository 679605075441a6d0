// How checks land on the paper and how the check date is written.

export type CheckDateFormat = 'MM/dd/yyyy' | 'M/d/yyyy' | 'MMM d, yyyy'
export type CheckPosition = 'top' | 'middle' | 'bottom'
export type CheckBackground = 'blue' | 'green' | 'none'

/** Lengths in inches, the MICR size in points. */
export interface PaperSettings {
  checksPerPage: number
  position: CheckPosition
  marginLeft: number
  marginRight: number
  marginTop: number
  micrBottomMargin: number
  micrFontSize: number
  offsetX: number
  offsetY: number
  dateFormat: CheckDateFormat
  showFractional: boolean
  background: CheckBackground
}

export const PAPER_DEFAULTS: Readonly<PaperSettings> = Object.freeze({
  checksPerPage: 3,
  position: 'top',
  marginLeft: 0.5,
  marginRight: 0.5,
  marginTop: 0.25,
  micrBottomMargin: 0.5,
  micrFontSize: 12,
  offsetX: 0,
  offsetY: 0,
  dateFormat: 'MM/dd/yyyy',
  showFractional: true,
  background: 'blue',
})

export const MONTH_ABBREVIATIONS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']

/** A calendar date "yyyy-mm-dd" as printed on the check; read as text so no time zone can move it. */
export function formatCheckDate(date: string, format: string): string {
  const [year, month, day] = date.split('-').map((part) => Number.parseInt(part, 10))
  switch (format) {
    case 'MMM d, yyyy':
      return `${MONTH_ABBREVIATIONS[month - 1]} ${day}, ${year}`
    case 'M/d/yyyy':
      return `${month}/${day}/${year}`
    default:
      return `${String(month).padStart(2, '0')}/${String(day).padStart(2, '0')}/${year}`
  }
}
