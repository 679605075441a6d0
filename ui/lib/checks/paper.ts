// How checks land on the paper and how the check date is written.
import { isCalendarDate, splitDate } from '../core/dates'

export type CheckDateFormat = 'MM/dd/yyyy' | 'M/d/yyyy' | 'MMM d, yyyy'
export type CheckPosition = 'top' | 'middle' | 'bottom'
export type CheckBackground = 'blue' | 'green' | 'none'

/**
 * Lengths in inches, the MICR size in points. `micrBaseline` is the height of
 * the MICR characters' baseline above the check's bottom edge. Settings
 * stored before it held `micrBottomMargin`, the height of the characters'
 * top: that key is no longer read, so such settings print on the standard
 * baseline until it is set again.
 */
export interface PaperSettings {
  checksPerPage: number
  position: CheckPosition
  marginLeft: number
  marginRight: number
  marginTop: number
  micrBaseline: number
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
  // The bottom of the banks' MICR band, 3/16 in above the bottom edge.
  micrBaseline: 0.1875,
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
  return isCalendarDate(date) ? splitDate(date) : null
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

/** A setting's range, from the narrowest to the widest value that still prints a readable check. */
interface SettingRange {
  field: 'marginLeft' | 'marginRight' | 'marginTop' | 'micrBaseline' | 'micrFontSize' | 'offsetX' | 'offsetY'
  /** As the paper page labels it. */
  label: string
  min: number
  max: number
  unit: 'inches' | 'points'
}

/**
 * Side margins of up to 1.5 in leave the content at least 5.5 in wide, room
 * for the memo line beside the signature; a top margin of up to 0.5 in keeps
 * the bank block above the memo line; the MICR characters stay between the
 * memo line and the bottom edge, at a size a reader sorts (12 pt is E-13B's
 * own); a printer is lined up within half an inch either way, which keeps
 * the third check of a page on the page.
 */
export const PAPER_RANGES: readonly SettingRange[] = Object.freeze([
  { field: 'marginLeft', label: 'Left margin', min: 0, max: 1.5, unit: 'inches' },
  { field: 'marginRight', label: 'Right margin', min: 0, max: 1.5, unit: 'inches' },
  { field: 'marginTop', label: 'Top margin', min: 0, max: 0.5, unit: 'inches' },
  { field: 'micrBaseline', label: 'MICR from bottom', min: 0.125, max: 0.625, unit: 'inches' },
  { field: 'micrFontSize', label: 'MICR font size', min: 8, max: 16, unit: 'points' },
  { field: 'offsetX', label: 'Offset X', min: -0.5, max: 0.5, unit: 'inches' },
  { field: 'offsetY', label: 'Offset Y', min: -0.5, max: 0.5, unit: 'inches' },
])

/** The first setting outside its range, as a text that names it; null when the settings print a readable check. */
export function paperProblem(settings: PaperSettings): string | null {
  for (const { field, label, min, max, unit } of PAPER_RANGES) {
    const value: unknown = settings[field]
    if (typeof value !== 'number' || !Number.isFinite(value) || value < min || value > max)
      return `${label} must be a number from ${min} to ${max} ${unit}`
  }
  return null
}
