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
  type LoanState,
} from './loan'
import { amountLimitText, amountTooLarge } from './entryLimits'
import { dateProblem } from '../core/dates'
import { addLoanEvent } from './loanRepo'
import { addEscrowEvent } from './escrowRepo'
import { loadLoanBundle } from './loanBundle'
import { amountProblem, formatMoney, parseCents, plainCents } from '../core/money'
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

/**
 * What an advance dated `date` pays back to the borrower before it lends
 * anything: what stands overpaid on that date, less what payments of that
 * date overpay, as an advance is applied before the payments of its date.
 */
export function refundable(bundle: LoanBundle, date: string): number {
  const state = buildLedger(bundle.terms, bundle.events, { asOf: date })
  const thatDay = state.lines.reduce((total, l) => total + (l.date === date ? (l.overpaidCents ?? 0) : 0), 0)
  return state.overpaidCents - thatDay
}

export const REFUND_HINT = 'Pays the overpayment back to the borrower; once all of it is refunded the loan reads paid off.'

export const refundTooLargeText = (refundableCents: number) =>
  `A refund paid back can be at most the ${formatMoney(refundableCents)} still overpaid.`

/** An advance on the day of an overpayment would be applied before it, and lend. */
export const REFUND_SAME_DAY_TEXT = 'A refund is paid back after the payment it refunds: date it a day later or more.'

/** "Record $10.17 paid back to the borrower on 2024-07-15 as the refund of the overpayment?" */
export const refundConfirmText = (event: LoanEvent) =>
  `Record ${formatMoney(event.amountCents)} paid back to the borrower on ${event.date} as the refund of the overpayment?`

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

// In the order its audit row has always named the fields.
const loanEventOf = (form: PaymentForm, kind: LoanEvent['type'], amountCents: number, escrowCents: number): LoanEvent => ({
  date: form.date,
  type: kind,
  amountCents,
  memo: form.memo,
  escrowCents,
})

/** The loan event the entry would record; null for an escrow prepayment or without an amount the page takes. */
export function pendingEvent(form: PaymentForm, bundle: LoanBundle | null, entry: PaymentEntry): LoanEvent | null {
  if (bundle === null || entry.amount === null || entry.amount === 0 || form.kind === 'prepay_escrow') return null
  if (amountTooLarge(entry.amount) || amountTooLarge(entry.escrowPart ?? 0)) return null
  return loanEventOf(form, form.kind, entry.amount, entry.escrowPart ?? 0)
}

const laterOf = (a: string, b: string) => (a > b ? a : b)

/** The date receipts and previews run through: today, or the date received when later. */
export const throughDate = (form: PaymentForm) => laterOf(today(), form.date)

/**
 * A loan event not yet recorded, with the loan's ledger without it and with it,
 * both through `asOf` or the event's date when later: built once, they serve
 * the preview and every check Record makes of what the entry would do.
 */
export interface JudgedEntry {
  bundle: LoanBundle
  event: LoanEvent
  before: LoanState
  after: LoanState
}

export function judgeEntry(bundle: LoanBundle, event: LoanEvent, asOf: string): JudgedEntry {
  const through = { asOf: laterOf(event.date, asOf) }
  return {
    bundle,
    event,
    before: buildLedger(bundle.terms, bundle.events, through),
    after: buildLedger(bundle.terms, [...bundle.events, event], through),
  }
}

export function entryPreview({ bundle, event, after }: JudgedEntry): PaymentPreview {
  return previewPayment(after, bundle.escrowEntries, event)
}

/**
 * The warnings that the entry itself brings: those the same ledger does not
 * raise without it. Each text counts once per time it is raised.
 */
export function warningsAdded({ before, after }: JudgedEntry): string[] {
  const left = new Map<string, number>()
  for (const text of before.warnings) left.set(text, (left.get(text) ?? 0) + 1)
  return after.warnings.filter((text) => {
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

/** What each recorded payment or extra principal payment pays beyond what is owed in the ledger, by event id. */
function excessByEvent(bundle: LoanBundle, ledger: LoanState): Map<number, number> {
  const byId = new Map(bundle.events.map((e) => [e.id, e]))
  const excess = new Map<number, number>()
  for (const line of ledger.lines) {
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
export function overpaymentsMade(judged: JudgedEntry): OverpaymentMade[] {
  const { bundle } = judged
  const before = excessByEvent(bundle, judged.before)
  const after = excessByEvent(bundle, judged.after)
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

/** The form filled for the refund of all that is still overpaid on its date. */
export function refundFill(bundle: LoanBundle, date: string): FilledAmounts {
  return { pi: plainCents(refundable(bundle, date)), escrow: '' }
}

/** An entry that passed `paymentCheck`: what Record writes, and the loan it writes it for. */
export interface CheckedPayment {
  form: PaymentForm
  bundle: LoanBundle
  amountCents: number
  /** The escrow part of a payment; 0 for the other kinds. */
  escrowCents: number
  /** The loan event it records; null for an escrow prepayment, which is an escrow event. */
  event: LoanEvent | null
}

export type PaymentCheck = { payment: CheckedPayment; problem?: never } | { payment?: never; problem: string }

/** The checks before anything is stored, in order; the first that fails gives the message. */
export function paymentCheck(form: PaymentForm, bundle: LoanBundle | null, entry: PaymentEntry): PaymentCheck {
  const refused = (problem: string) => ({ problem })
  if (bundle === null) return refused('Choose a loan')
  const typed = amountProblem(form.pi) ?? (entry.split && form.escrow !== '' ? amountProblem(form.escrow) : null)
  if (typed !== null) return refused(typed)
  const { amount, escrowPart } = entry
  if (amount === null || amount === 0) return refused('Enter an amount')
  if (amountTooLarge(amount)) return refused(amountLimitText('Amount'))
  if (escrowPart === null) return refused('Escrow amount is not valid')
  if (amountTooLarge(escrowPart)) return refused(amountLimitText('Escrow amount'))
  const date = dateProblem(form.date, 'date received')
  if (date !== null) return refused(date)
  if (form.date < bundle.loan.origination_date) return refused('Date is before the loan date')
  if (form.kind === 'advance') {
    const refund = refundable(bundle, form.date)
    if (refund > 0 && amount > refund) return refused(refundTooLargeText(refund))
    if (refund === 0) {
      const state = buildLedger(bundle.terms, bundle.events, { asOf: form.date })
      if (state.overpaidCents > 0) return refused(REFUND_SAME_DAY_TEXT)
      if (state.paidOff) return refused(advanceAfterPayoffText(form.date))
    }
  }
  const event = form.kind === 'prepay_escrow' ? null : loanEventOf(form, form.kind, amount, escrowPart)
  return { payment: { form: { ...form }, bundle, amountCents: amount, escrowCents: escrowPart, event } }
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
export function ledgerRefusal(judged: JudgedEntry, made: readonly OverpaymentMade[]): string | null {
  if (judged.event.type === 'advance') return null
  const theirs = new Set(made.map((m) => m.event.date))
  const added = warningsAdded(judged).filter((text) => !theirs.has(text.slice(0, 10)))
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

/** The notes on an entry judged through the form's `throughDate`. */
export function previewNotes(form: PaymentForm, entry: PaymentEntry, judged: JudgedEntry): PreviewNotes {
  const { problem } = paymentCheck(form, judged.bundle, entry)
  if (problem !== undefined) return { refusal: problem, applies: false, paysOff: false, overpaid: null }
  const made = judged.event.type === 'advance' ? [] : overpaymentsMade(judged)
  const refusal = ledgerRefusal(judged, made)
  return {
    refusal,
    applies: true,
    paysOff: judged.after.paidOff && !judged.before.paidOff,
    overpaid: refusal === null && made.length > 0 ? overpaymentText(judged.event, made) : null,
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
 * Records the entry that `paymentCheck` passed: one loan event or one escrow
 * event, then the loan read again. A payment or extra principal payment
 * that would itself overpay is refused and nothing is written. One dated before
 * recorded payments that it turns into overpayments is recorded only once the
 * text naming them (`confirm`) has been confirmed: `confirmed` is that text.
 */
export async function recordEntry(payment: CheckedPayment, confirmed: string | null = null): Promise<RecordOutcome> {
  const { form, bundle, amountCents: amount, event } = payment
  const loanId = bundle.loan.id
  let key: string
  if (event === null) {
    const id = await addEscrowEvent(
      loanId,
      { date: form.date, type: 'deposit', amountCents: amount, memo: form.memo || 'Escrow prepayment', creditsInstallments: true },
      bundle.events,
    )
    key = `e${id}`
  } else {
    if (event.type === 'advance' && refundable(bundle, event.date) > 0) {
      const text = refundConfirmText(event)
      if (confirmed !== text) return { confirm: text }
    } else if (event.type !== 'advance') {
      const judged = judgeEntry(bundle, event, throughDate(form))
      const made = overpaymentsMade(judged)
      const refused = ledgerRefusal(judged, made)
      if (refused !== null) return { refused }
      if (made.length > 0) {
        const text = overpaymentText(event, made)
        if (confirmed !== text) return { confirm: text }
      }
    }
    key = `p${await addLoanEvent(loanId, event)}`
  }
  const reloaded = await loadLoanBundle(loanId)
  const line =
    reloaded === null
      ? null
      : (receiptLines(reloaded.terms, reloaded.events, reloaded.escrowEntries, throughDate(form)).find((l) => l.key === key) ?? null)
  const text =
    form.kind !== 'advance'
      ? `${formatMoney(line?.totalCents ?? amount + payment.escrowCents)} received.`
      : refundable(bundle, form.date) > 0
        ? `Refund of ${formatMoney(amount)} recorded.`
        : `Advance of ${formatMoney(amount)} recorded.`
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
