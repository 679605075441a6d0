// How a loan's rate and term read in its terms lines and table headers.
import { shortestDecimal } from './loan'
import { counted } from '../core/counted'

/** "6.5%", "0.0000001%": the rate as stored, never in exponent form. */
export const rateText = (annualRatePct: number) => `${shortestDecimal(annualRatePct)}%`

/** "1 month", "12 months" */
export const monthsText = (months: number) => counted(months, 'month')
