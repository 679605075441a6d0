// Escrow items as dated bills, the monthly escrow needed to pay them on time
// (with a cushion), and the escrow balance projected over the coming year.
import { splitDate } from '../../core/dates'
import { addMonths } from './calendar'
import { roundCents } from './rounding'
import type { EscrowBill, EscrowFrequency, EscrowItem, EscrowProjection, EscrowProjectionRow, EscrowRequirement } from './types'

/** Months between bills; 0 for a single bill. */
export const escrowFrequencyMonths: Readonly<Record<EscrowFrequency, number>> = Object.freeze({
  annual: 12,
  semiannual: 6,
  quarterly: 3,
  monthly: 1,
  once: 0,
})

export const escrowFrequencyLabels: Readonly<Record<EscrowFrequency, string>> = Object.freeze({
  annual: 'Yearly',
  semiannual: 'Twice a year',
  quarterly: 'Quarterly',
  monthly: 'Monthly',
  once: 'One time',
})

/** 200 years of monthly bills from the anchor. */
const MAX_OCCURRENCES = 2400

const collator = new Intl.Collator()

function bill(item: EscrowItem, date: string): EscrowBill {
  return { date, itemId: item.id, description: item.description, payee: item.payee, amountCents: item.amountCents }
}

/** The item's bills with after < date <= through, each stepped from the anchor. */
export function escrowItemOccurrences(item: EscrowItem, after: string, through: string): EscrowBill[] {
  const step = escrowFrequencyMonths[item.frequency]
  if (step === 0) {
    return after < item.firstDueDate && item.firstDueDate <= through ? [bill(item, item.firstDueDate)] : []
  }
  const anchorDay = splitDate(item.firstDueDate)[2]
  const bills: EscrowBill[] = []
  for (let r = 0; r < MAX_OCCURRENCES; r++) {
    const date = addMonths(item.firstDueDate, r * step, anchorDay)
    if (date > through) break
    if (date > after) bills.push(bill(item, date))
  }
  return bills
}

/** Every item's bills in the window, by date, bills of one date by description. */
export function escrowBillsBetween(items: readonly EscrowItem[], after: string, through: string): EscrowBill[] {
  return items
    .flatMap((item) => escrowItemOccurrences(item, after, through))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : collator.compare(a.description, b.description)))
}

/** What the recurring items cost in a year; one-time items do not count. */
export function yearlyEscrowTotal(items: readonly EscrowItem[]): number {
  let total = 0
  for (const item of items) {
    const step = escrowFrequencyMonths[item.frequency]
    if (step > 0) total += (item.amountCents * 12) / step
  }
  return roundCents(total)
}

function billsOfNextYear(items: readonly EscrowItem[], asOf: string): EscrowBill[] {
  return escrowBillsBetween(items, asOf, addMonths(asOf, 12))
}

/** Bills grouped by date, dates ascending (the bills come sorted). */
function billsByDate(bills: readonly EscrowBill[]): Map<string, EscrowBill[]> {
  const byDate = new Map<string, EscrowBill[]>()
  for (const b of bills) {
    const group = byDate.get(b.date)
    if (group) group.push(b)
    else byDate.set(b.date, [b])
  }
  return byDate
}

function sumBills(bills: readonly EscrowBill[]): number {
  return bills.reduce((sum, b) => sum + b.amountCents, 0)
}

/**
 * The monthly escrow that keeps every bill of the next 12 months paid on time
 * with the cushion kept, and the lump sum owed for bills due before any pay date.
 */
export function escrowRequirement(
  items: readonly EscrowItem[],
  payDates: readonly string[],
  startBalance: number,
  cushionMonths: number,
  asOf: string,
): EscrowRequirement {
  const yearly = yearlyEscrowTotal(items)
  const sustainCents = Math.ceil(yearly / 12)
  const cushionCents = roundCents((cushionMonths * yearly) / 12)
  let projection = 0
  let lump = 0
  let cumulative = 0
  for (const [date, bills] of billsByDate(billsOfNextYear(items, asOf))) {
    cumulative += sumBills(bills)
    const deposits = payDates.filter((d) => d <= date).length
    const need = cushionCents + cumulative - startBalance
    if (need <= 0) continue
    if (deposits === 0) lump = Math.max(lump, need)
    else projection = Math.max(projection, Math.ceil(need / deposits))
  }
  return {
    monthlyCents: Math.max(sustainCents, projection),
    sustainCents,
    projectionCents: projection,
    cushionCents,
    lumpSumCents: lump,
  }
}

/** The escrow balance over the coming year with `monthlyCents` deposited on each pay date. */
export function escrowProjection(
  items: readonly EscrowItem[],
  payDates: readonly string[],
  startBalance: number,
  monthlyCents: number,
  asOf: string,
): EscrowProjection {
  const bills = billsByDate(billsOfNextYear(items, asOf))
  const pays = new Set(payDates)
  const dates = [...new Set([...payDates, ...bills.keys()])].sort()
  const rows: EscrowProjectionRow[] = []
  let balance = startBalance
  let minBalance = startBalance
  let minDate: string | null = null
  for (const date of dates) {
    const dayBills = bills.get(date) ?? []
    const depositCents = pays.has(date) ? monthlyCents : 0
    balance += depositCents - sumBills(dayBills)
    if (balance < minBalance) {
      minBalance = balance
      minDate = date
    }
    rows.push({ date, depositCents, bills: dayBills, balance })
  }
  return { rows, minBalance, minDate, endBalance: balance }
}
