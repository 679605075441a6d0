// The escrow panel's inputs to the loan engine and the texts it shows of the results.
import {
  addMonths,
  dueDates,
  escrowItemOccurrences,
  type EscrowItem,
  type EscrowProjection,
  type EscrowProjectionRow,
  type EscrowRequirement,
  type LoanTerms,
} from './loan'
import { amountLimitText, amountTooLarge } from './entryLimits'
import { dateProblem } from '../core/dates'
import type { EscrowItemInput, NewEscrowEvent } from './escrowRepo'
import { amountProblem, formatMoney, parseCents } from '../core/money'

export type RecordType = 'disbursement' | 'deposit' | 'prepay' | 'refund'

export const RECORD_TYPES: readonly { value: RecordType; label: string }[] = [
  { value: 'disbursement', label: 'Pay a bill' },
  { value: 'deposit', label: 'Opening / shortage deposit' },
  { value: 'prepay', label: 'Prepay installments' },
  { value: 'refund', label: 'Refund surplus' },
]

const RECORDED: Readonly<Record<RecordType, string>> = {
  disbursement: 'Bill paid from escrow',
  prepay: 'Escrow prepayment recorded',
  deposit: 'Deposit recorded',
  refund: 'Refund recorded',
}

export const CUSHION_CHOICES: readonly { value: number; label: string }[] = [
  { value: 0, label: 'None (never below $0)' },
  { value: 1, label: '1 month' },
  { value: 2, label: '2 months (mortgage standard)' },
]

export interface RecordForm {
  type: RecordType
  date: string
  amount: string
  /** 0 for "Other…". */
  itemId: number
  payee: string
  memo: string
}

/** The next twelve due dates strictly after the as-of date, none past the term. */
export function payDatesAfter(terms: LoanTerms, asOf: string): string[] {
  return dueDates(terms, terms.termMonths)
    .filter((date) => date > asOf)
    .slice(0, 12)
}

export function newBill(today: string): EscrowItemInput {
  return { description: '', payee: '', amountCents: 0, firstDueDate: addMonths(today, 3), frequency: 'annual' }
}

/** The bill to save, or the first rule it breaks. */
export function checkedBill(bill: EscrowItemInput, amountText: string): EscrowItemInput | string {
  if (bill.description.trim() === '') return 'Description is required'
  const cents = parseCents(amountText)
  if (cents === null || cents === 0) return amountProblem(amountText) ?? 'Enter a valid amount'
  if (amountTooLarge(cents)) return amountLimitText('Amount')
  if (bill.firstDueDate === '') return 'Pick the next due date'
  const due = dateProblem(bill.firstDueDate, 'next due date')
  if (due !== null) return due
  return { ...bill, amountCents: cents }
}

/** The bill's next occurrence after the as-of date; its stored date when none is left. */
export function billNextDue(item: EscrowItem, asOf: string): string {
  return escrowItemOccurrences(item, asOf, '9999-12-31')[0]?.date ?? item.firstDueDate
}

export function newRecordForm(today: string): RecordForm {
  return { type: 'disbursement', date: today, amount: '', itemId: 0, payee: '', memo: '' }
}

/** The escrow event of the record form, or the message of a bad amount or date. */
export function recordedEvent(form: RecordForm): NewEscrowEvent | string {
  const cents = parseCents(form.amount)
  if (cents === null || cents === 0) return amountProblem(form.amount) ?? 'Enter a valid amount'
  if (amountTooLarge(cents)) return amountLimitText('Amount')
  const date = dateProblem(form.date, 'date')
  if (date !== null) return date
  return {
    date: form.date,
    type: form.type === 'prepay' ? 'deposit' : form.type,
    creditsInstallments: form.type === 'prepay',
    amountCents: cents,
    itemId: form.type === 'disbursement' && form.itemId !== 0 ? form.itemId : null,
    payee: form.payee,
    memo: form.memo,
  }
}

export function recordNotice(type: RecordType, cents: number): string {
  return `${RECORDED[type]}: ${formatMoney(cents)}.`
}

export function applyNotice(requiredCents: number, totalCents: number): string {
  return `Escrow payment set to ${formatMoney(requiredCents)}. New monthly payment: ${formatMoney(totalCents)}.`
}

export function floorWord(cushionMonths: number): string {
  return cushionMonths !== 0 ? 'the cushion' : 'zero'
}

/** The amber warning of a projected shortfall at the amount collected now; null when none. */
export function shortfallAlert(
  currentMonthly: number,
  projection: EscrowProjection,
  billCount: number,
  asOf: string,
): string | null {
  if (projection.minBalance >= 0 || billCount === 0) return null
  // Already short at the as-of date and never lower: the shortfall is there now.
  const when = projection.minDate !== null ? `around ${projection.minDate}` : `already on ${asOf}`
  return `At ${formatMoney(currentMonthly)} a month the escrow would run short by ${formatMoney(-projection.minBalance)} (${when}). Apply the required amount to fix it.`
}

export function lumpSumAlert(requirement: EscrowRequirement): string | null {
  if (requirement.lumpSumCents <= 0) return null
  return `A bill is due before the next payment, so monthly payments can't cover it. Deposit ${formatMoney(requirement.lumpSumCents)} into escrow first (Record → Deposit).`
}

/** "Escrow payment · County tax — Tax collector · Insurance" */
export function projectionActivity(row: EscrowProjectionRow): string {
  const parts = row.depositCents !== 0 ? ['Escrow payment'] : []
  for (const bill of row.bills) parts.push(bill.payee !== '' ? `${bill.description} — ${bill.payee}` : bill.description)
  return parts.join(' · ')
}

export function projectionOutCents(row: EscrowProjectionRow): number {
  return row.bills.reduce((sum, bill) => sum + bill.amountCents, 0)
}
