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

/** Year, month and day of a real calendar date "yyyy-mm-dd", or null for anything else (an emptied date field among them). */
export function readCheckDate(date: string): [year: number, month: number, day: number] | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date)
  if (!match) return null
  const [year, month, day] = match.slice(1).map(Number)
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0
  const lastDay = month === 2 ? (leap ? 29 : 28) : [4, 6, 9, 11].includes(month) ? 30 : 31
  return month >= 1 && month <= 12 && day >= 1 && day <= lastDay ? [year, month, day] : null
}

/**
 * A calendar date "yyyy-mm-dd" as printed on the check; read as text so no
 * time zone can move it. A text that is no such date is printed as it stands.
 */
export function formatCheckDate(date: string, format: string): string {
  const parts = readCheckDate(date)
  if (!parts) return date
  const [year, month, day] = parts
  switch (format) {
    case 'MMM d, yyyy':
      return `${MONTH_ABBREVIATIONS[month - 1]} ${day}, ${year}`
    case 'M/d/yyyy':
      return `${month}/${day}/${year}`
    default:
      return `${String(month).padStart(2, '0')}/${String(day).padStart(2, '0')}/${year}`
  }
}
