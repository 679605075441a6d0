// Money received on a loan (or lent on top of it): the entry form, what it
// reads as, how it would be applied, the checks before anything is stored, and
// the record itself with what it applied.
import {
  buildLedger,
  escrowMonthlyAt,
  escrowOn,
  type LoanBundle,
  type LoanEvent,
  type LoanSnapshot,
} from './loan'
import { amountLimitText, amountTooLarge } from './entryLimits'
import { dateProblem } from '../core/dates'
import { addLoanEvent } from './loanRepo'
import { addEscrowEvent } from './escrowRepo'
import { loadLoanBundle } from './loanBundle'
import { formatMoney, parseCents, plainCents } from '../core/money'
import { today } from '../core/today'
import { previewPayment, receiptLines, type PaymentPreview, type ReceiptLine } from './receipt'

export type PaymentKind = 'payment' | 'extra_principal' | 'advance' | 'prepay_escrow'

export interface PaymentForm {
  kind: PaymentKind
  date: string
  /** Principal and interest of a payment, or the whole amount of the other kinds. */
  pi: string
  /** Escrow part of a payment, when the loan's escrow is on. */
  escrow: string
  memo: string
}

export interface PaymentResult {
  line: ReceiptLine | null
  text: string
  /** The loan the entry was recorded for, as read after it: the receipt is printed from it. */
  bundle: LoanBundle
}

export function paymentForm(date: string = today()): PaymentForm {
  return { kind: 'payment', date, pi: '', escrow: '', memo: '' }
}

/** The kinds offered, in order; escrow prepayments only where escrow is on. */
export function paymentKinds(escrowOn: boolean): { value: PaymentKind; label: string }[] {
  const kinds: { value: PaymentKind; label: string }[] = [
    { value: 'payment', label: 'Payment' },
    { value: 'extra_principal', label: 'Extra principal' },
    { value: 'advance', label: 'Additional advance' },
  ]
  if (escrowOn) kinds.push({ value: 'prepay_escrow', label: 'Prepay escrow' })
  return kinds
}

export const KIND_HINTS: Readonly<Record<PaymentKind, string>> = {
  payment: 'A payment pays interest first, then principal.',
  extra_principal: 'Goes entirely to principal and lowers future interest.',
  advance: 'Lends more money; interest accrues on it from this date.',
  prepay_escrow: 'Pays upcoming monthly escrow installments in advance.',
}

/** What the entry reads as: the amount and the escrow part are null where unreadable. */
export interface PaymentEntry {
  split: boolean
  amount: number | null
  escrowPart: number | null
  total: number
}

export function readEntry(form: PaymentForm, bundle: LoanBundle | null): PaymentEntry {
  const split = escrowOn(bundle?.loan) && form.kind === 'payment'
  const amount = parseCents(form.pi)
  const escrowPart = split && form.escrow !== '' ? parseCents(form.escrow) : 0
  return { split, amount, escrowPart, total: (amount ?? 0) + (escrowPart ?? 0) }
}

/** The loan event the entry would record; null for an escrow prepayment or without an amount the page takes. */
export function pendingEvent(form: PaymentForm, bundle: LoanBundle | null, entry: PaymentEntry): LoanEvent | null {
  if (bundle === null || entry.amount === null || entry.amount === 0 || form.kind === 'prepay_escrow') return null
  if (amountTooLarge(entry.amount) || amountTooLarge(entry.escrowPart ?? 0)) return null
  return { date: form.date, type: form.kind, amountCents: entry.amount, escrowCents: entry.escrowPart ?? 0, memo: form.memo }
}

const laterOf = (a: string, b: string) => (a > b ? a : b)

/** The date receipts and previews run through: today, or the date received when later. */
export const throughDate = (form: PaymentForm) => laterOf(today(), form.date)

export function entryPreview(bundle: LoanBundle, event: LoanEvent, form: PaymentForm): PaymentPreview {
  return previewPayment(bundle.terms, bundle.events, bundle.escrowEntries, event, throughDate(form))
}

/**
 * The preview's warnings that the entry itself brings: those the same ledger
 * does not raise without it. Each text counts once per time it is raised.
 */
export function warningsAdded(bundle: LoanBundle, event: LoanEvent, preview: PaymentPreview, asOf: string): string[] {
  // The ledger the preview replays, through the same date, without the entry.
  const before = buildLedger(bundle.terms, bundle.events, { asOf: laterOf(event.date, asOf) }).warnings
  const left = new Map<string, number>()
  for (const text of before) left.set(text, (left.get(text) ?? 0) + 1)
  return preview.warnings.filter((text) => {
    const n = left.get(text) ?? 0
    if (n === 0) return true
    left.set(text, n - 1)
    return false
  })
}

/** A recorded payment that an entry dated before it would leave paying more than is owed. */
export interface OverpaymentMade {
  event: LoanEvent
  /** What it would then pay beyond what is owed. */
  excessCents: number
}

/** What each recorded payment or extra principal payment pays beyond what is owed, by event id. */
function excessByEvent(bundle: LoanBundle, events: readonly LoanEvent[], asOf: string): Map<number, number> {
  const byId = new Map(bundle.events.map((e) => [e.id, e]))
  const excess = new Map<number, number>()
  for (const line of buildLedger(bundle.terms, events, { asOf }).lines) {
    const event = line.eventId === undefined ? undefined : byId.get(line.eventId)
    if (event === undefined || (line.kind !== 'payment' && line.kind !== 'extra_principal')) continue
    excess.set(line.eventId!, event.amountCents - line.toInterestCents - line.toPrincipalCents)
  }
  return excess
}

/**
 * The recorded payments that the entry turns into overpayments (or overpays
 * further): once an earlier entry pays part of the loan, a later payoff pays
 * more than is owed, and the difference is to be refunded.
 */
export function overpaymentsMade(bundle: LoanBundle, event: LoanEvent, asOf: string): OverpaymentMade[] {
  const through = laterOf(event.date, asOf)
  const before = excessByEvent(bundle, bundle.events, through)
  const after = excessByEvent(bundle, [...bundle.events, event], through)
  return bundle.events.flatMap((e) => {
    const excess = e.id === undefined ? 0 : (after.get(e.id) ?? 0)
    return excess > (before.get(e.id!) ?? 0) ? [{ event: e, excessCents: excess }] : []
  })
}

const ENTRY_WORDS: Readonly<Record<LoanEvent['type'], string>> = {
  payment: 'payment',
  extra_principal: 'extra principal payment',
  advance: 'advance',
}

/** "Recorded, this payment makes the payment of $6,655.30 dated 2024-07-01 an overpayment of $10.13, to be refunded." */
export function overpaymentText(event: LoanEvent, made: readonly OverpaymentMade[]): string {
  const parts = made.map(
    ({ event: later, excessCents }) =>
      `the ${ENTRY_WORDS[later.type]} of ${formatMoney(later.amountCents)} dated ${later.date} an overpayment of ${formatMoney(excessCents)}`,
  )
  const refund = made.length === 1 ? 'a refund of that amount is due to the borrower' : 'refunds of those amounts are due to the borrower'
  return `Recorded, this ${ENTRY_WORDS[event.type]} of ${formatMoney(event.amountCents)} dated ${event.date} makes ${parts.join(' and ')}: ${refund}.`
}

/** Amounts the fill buttons write into the form. */
export interface FilledAmounts {
  pi: string
  escrow: string
}

/**
 * Principal and interest a fill may write: never more than the payoff on the
 * date received, which is all a payment can settle then. The last installment
 * falls due with the interest up to its due date; paid before then, it is the payoff.
 */
const payable = (cents: number, snapshot: LoanSnapshot) => Math.min(cents, snapshot.state.payoffCents)

/** The amount due's principal and interest on the date received, where paying it early makes it more than the payoff. */
export function earlyFinalPayoff(snapshot: LoanSnapshot): number | null {
  const due = snapshot.due
  const pi = due.piPastDue + due.currentPICents
  return pi > snapshot.state.payoffCents ? snapshot.state.payoffCents : null
}

export function amountDueFill(bundle: LoanBundle, snapshot: LoanSnapshot): FilledAmounts {
  const due = snapshot.due
  return {
    pi: plainCents(payable(due.piPastDue + due.currentPICents, snapshot)),
    escrow: escrowOn(bundle?.loan) ? plainCents(due.escrowPastDue + due.currentEscrowCents) : '',
  }
}

export function scheduledPaymentFill(bundle: LoanBundle, snapshot: LoanSnapshot, date: string): FilledAmounts {
  const escrow = escrowMonthlyAt(bundle, date)
  return { pi: plainCents(payable(bundle.loan.payment_cents, snapshot)), escrow: escrow === 0 ? '' : plainCents(escrow) }
}

export function payoffFill(snapshot: LoanSnapshot): FilledAmounts {
  return { pi: plainCents(snapshot.state.payoffCents), escrow: '' }
}

/** The checks before anything is stored, in order; the first that fails gives the message. */
export function paymentCheck(form: PaymentForm, bundle: LoanBundle | null, entry: PaymentEntry): string | null {
  if (bundle === null) return 'Choose a loan'
  if (entry.amount === null || entry.amount === 0) return 'Enter an amount'
  if (amountTooLarge(entry.amount)) return amountLimitText('Amount')
  if (entry.escrowPart === null) return 'Escrow amount is not valid'
  if (amountTooLarge(entry.escrowPart)) return amountLimitText('Escrow amount')
  const date = dateProblem(form.date, 'date received')
  if (date !== null) return date
  if (form.date < bundle.loan.origination_date) return 'Date is before the loan date'
  if (form.kind === 'advance' && buildLedger(bundle.terms, bundle.events, { asOf: form.date }).paidOff) {
    return advanceAfterPayoffText(form.date)
  }
  return null
}

/**
 * Once a loan is paid off its schedule has ended: an advance then would owe
 * nothing on any due date. Money lent again is a new loan, with its own terms.
 */
export const advanceAfterPayoffText = (date: string) =>
  `The loan is paid off by ${date}: an advance cannot reopen it. Make a new loan for the money lent.`

/**
 * Payments on file dated after the date received are not in a payoff as of
 * that date: once the entry pays the loan off, they would overpay it.
 */
export function laterPaymentsWarning(bundle: LoanBundle, date: string, preview: PaymentPreview | null): string | null {
  if (preview === null || !preview.paidOff) return null
  const later = bundle.events.filter((e) => e.date > date && e.type !== 'advance').map((e) => e.date)
  if (later.length === 0) return null
  const first = later.reduce((a, b) => (b < a ? b : a))
  return later.length === 1
    ? `A payment dated ${first} is already on file: once this pays the loan off, it would be an overpayment.`
    : `${later.length} payments dated from ${first} on are already on file: once this pays the loan off, they would be overpayments.`
}

export const refusalText = (warning: string) => `${warning}. Use "Pay off in full" to fill the exact payoff.`

/**
 * Why the ledger refuses a payment or extra principal payment: a warning the
 * entry itself raises. Those of the recorded payments it overpays (`made`) are
 * theirs, each beginning with its date, and are asked about instead.
 */
export function ledgerRefusal(
  bundle: LoanBundle,
  event: LoanEvent,
  form: PaymentForm,
  preview: PaymentPreview,
  made: readonly OverpaymentMade[],
): string | null {
  if (event.type === 'advance') return null
  const theirs = new Set(made.map((m) => m.event.date))
  const added = warningsAdded(bundle, event, preview, throughDate(form)).filter((text) => !theirs.has(text.slice(0, 10)))
  return added.length > 0 ? refusalText(added[added.length - 1]) : null
}

/** What the preview says of an entry: what Record would refuse it with, or what it would do beyond its figures. */
export interface PreviewNotes {
  /** Record's refusal; the figures do not apply when `applies` is false. */
  refusal: string | null
  applies: boolean
  /** The entry itself pays the loan off: it was not paid off without it. */
  paysOff: boolean
  /** The recorded payments it would overpay, named, or null. */
  overpaid: string | null
}

export function previewNotes(form: PaymentForm, bundle: LoanBundle, entry: PaymentEntry, event: LoanEvent, preview: PaymentPreview): PreviewNotes {
  const check = paymentCheck(form, bundle, entry)
  if (check !== null) return { refusal: check, applies: false, paysOff: false, overpaid: null }
  const through = throughDate(form)
  const made = event.type === 'advance' ? [] : overpaymentsMade(bundle, event, through)
  const refusal = ledgerRefusal(bundle, event, form, preview, made)
  const paidOffBefore = buildLedger(bundle.terms, bundle.events, { asOf: through }).paidOff
  return {
    refusal,
    applies: true,
    paysOff: preview.paidOff && !paidOffBefore,
    overpaid: refusal === null && made.length > 0 ? overpaymentText(event, made) : null,
  }
}

/** "Interest still owed", with the date it is owed on when that is not the date received. */
export function interestOwedLabel(form: PaymentForm): string {
  const through = throughDate(form)
  return through === form.date ? 'Interest still owed' : `Interest still owed on ${through} (today)`
}

export type RecordOutcome =
  | { refused: string }
  | { confirm: string }
  | { bundle: LoanBundle | null; result: PaymentResult }

/**
 * Records the entry after `paymentCheck` has passed: one loan event or one
 * escrow event, then the loan read again. A payment or extra principal payment
 * that would itself overpay is refused and nothing is written. One dated before
 * recorded payments that it turns into overpayments is recorded only once the
 * text naming them (`confirm`) has been confirmed: `confirmed` is that text.
 */
export async function recordEntry(
  form: PaymentForm,
  bundle: LoanBundle,
  entry: PaymentEntry,
  confirmed: string | null = null,
): Promise<RecordOutcome> {
  const loanId = bundle.loan.id
  const amount = entry.amount!
  let key: string
  if (form.kind === 'prepay_escrow') {
    const id = await addEscrowEvent(
      loanId,
      { date: form.date, type: 'deposit', amountCents: amount, memo: form.memo || 'Escrow prepayment', creditsInstallments: true },
      bundle.events,
    )
    key = `e${id}`
  } else {
    const event = pendingEvent(form, bundle, entry)!
    if (form.kind !== 'advance') {
      const made = overpaymentsMade(bundle, event, throughDate(form))
      const refused = ledgerRefusal(bundle, event, form, entryPreview(bundle, event, form), made)
      if (refused !== null) return { refused }
      if (made.length > 0) {
        const text = overpaymentText(event, made)
        if (confirmed !== text) return { confirm: text }
      }
    }
    const id = await addLoanEvent(loanId, {
      date: form.date,
      type: form.kind,
      amountCents: amount,
      memo: form.memo,
      escrowCents: entry.escrowPart ?? 0,
    })
    key = `p${id}`
  }
  const reloaded = await loadLoanBundle(loanId)
  const line =
    reloaded === null
      ? null
      : (receiptLines(reloaded.terms, reloaded.events, reloaded.escrowEntries, throughDate(form)).find((l) => l.key === key) ?? null)
  const text =
    form.kind === 'advance'
      ? `Advance of ${formatMoney(amount)} recorded.`
      : `${formatMoney(line?.totalCents ?? entry.total)} received.`
  return { bundle: reloaded, result: { line, text, bundle: reloaded ?? bundle } }
}

/** "Applied: " and the parts present, joined by " · ". */
export function appliedText(line: ReceiptLine): string {
  const parts: string[] = []
  if (line.toInterestCents !== 0) parts.push(`${formatMoney(line.toInterestCents)} interest`)
  if (line.toPrincipalCents !== 0) parts.push(`${formatMoney(line.toPrincipalCents)} principal`)
  if (line.toEscrowCents !== 0) parts.push(`${formatMoney(line.toEscrowCents)} escrow`)
  return `Applied: ${parts.join(' · ')}`
}
