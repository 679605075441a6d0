// The ledger builder: replays a loan's terms and dated events into interest
// postings, allocations and balances as of a date, optionally projecting the
// scheduled payments beyond it. Nothing here is stored; every build starts afresh.

import { splitDate } from '../../core/dates'
import { addMonths, dayCountDays, yearBasis } from './calendar'
import { formatCents, plainCents } from '../../core/money'
import { roundCents } from './rounding'
import type { BuildOptions, LedgerLine, LedgerTotals, LoanEvent, LoanState, LoanTerms } from './types'

/** Due dates beyond the term, so a loan that runs late keeps posting interest monthly. */
const EXTRA_DUE_DATES = 360

/**
 * Due dates by first payment date, the only thing they depend on: every build
 * and every amount due asks for hundreds of them, the same ones at each as-of
 * date. Each list is the longest asked for; a shorter one is its start. Cleared
 * when full, so a session keeps no more than some 10 MB of dates.
 */
const dueDateSeries = new Map<string, string[]>()
const KEPT_SERIES = 500

/** The first n due dates, each stepped from the first payment date at its day of month; shared, so never changed. */
export function sharedDueDates(terms: LoanTerms, n: number): readonly string[] {
  const first = terms.firstPaymentDate
  let series = dueDateSeries.get(first)
  if (series === undefined) {
    if (dueDateSeries.size >= KEPT_SERIES) dueDateSeries.clear()
    series = []
    dueDateSeries.set(first, series)
  }
  // As many dates as whole numbers below n, a fractional n included.
  const count = n > 0 ? Math.ceil(n) : 0
  if (series.length < count) {
    const day = splitDate(first)[2]
    for (let i = series.length; i < count; i++) series.push(addMonths(first, i, day))
  }
  return series.length === count ? series : series.slice(0, count)
}

/** The first n due dates, each stepped from the first payment date at its day of month. */
export function dueDates(terms: LoanTerms, n: number): string[] {
  return [...sharedDueDates(terms, n)]
}

const EVENT_RANK: Readonly<Record<LoanEvent['type'], number>> = { advance: 0, payment: 1, extra_principal: 2 }

const DEFAULT_DESCRIPTION: Readonly<Record<LoanEvent['type'], string>> = {
  payment: 'Payment',
  extra_principal: 'Extra principal',
  advance: 'Additional advance',
}

/**
 * Hands `step` each item in replay order until it returns false: due items
 * before events on one date; events of a date by type, then in the caller's
 * order. Items go straight to the step rather than into a list, as every build
 * has hundreds of them.
 */
function forEachItem(
  dues: readonly string[],
  events: readonly LoanEvent[],
  asOf: string,
  step: (date: string, dueIndex: number, event?: LoanEvent) => boolean,
): void {
  const kept = events.filter((e) => e.date <= asOf)
  kept.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : EVENT_RANK[a.type] - EVENT_RANK[b.type]))
  let e = 0
  for (let i = 0; i < dues.length; i++) {
    for (; e < kept.length && kept[e].date < dues[i]; e++) if (!step(kept[e].date, -1, kept[e])) return
    if (!step(dues[i], i)) return
  }
  for (; e < kept.length; e++) if (!step(kept[e].date, -1, kept[e])) return
}

/** The running state of one build. */
class Replay {
  principal: number
  interest = 0
  /** Accrued, unposted interest in fractional cents; may dip below 0 after a posting. */
  carry = 0
  accrualDate: string
  interestFrom: string
  readonly lines: LedgerLine[] = []
  readonly warnings: string[] = []
  /** Overpayments not yet refunded, oldest first, each with the warning that names it. */
  readonly overpayments: { warning: string; cents: number; line: LedgerLine }[] = []
  private readonly basis: number

  constructor(
    private readonly terms: LoanTerms,
    private readonly asOf: string,
  ) {
    this.principal = terms.principalCents
    this.accrualDate = terms.originationDate
    this.interestFrom = terms.originationDate
    this.basis = yearBasis(terms)
    this.push(terms.originationDate, 'origination', 'Loan originated', false)
  }

  /** Interest on a principal, in the order the loan's figures are defined. */
  interestBetween(principal: number, from: string, to: string): number {
    return ((principal * this.terms.annualRatePct) / 100) * dayCountDays(this.terms, from, to) / this.basis
  }

  accrue(date: string): void {
    if (date <= this.accrualDate) return
    this.carry += this.interestBetween(this.principal, this.accrualDate, date)
    this.accrualDate = date
  }

  postInterest(date: string): void {
    const posted = roundCents(this.carry)
    this.carry -= posted
    if (posted <= 0) return
    this.interest += posted
    this.push(date, 'interest', `Interest ${this.interestFrom} to ${date}`, date > this.asOf, { chargeCents: posted })
    this.interestFrom = date
  }

  /** Interest first, then principal; an excess is reported and applied nowhere. */
  applyPayment(amount: number, date: string, event?: LoanEvent): void {
    const toInterest = Math.min(amount, this.interest)
    const toPrincipal = Math.min(amount - toInterest, this.principal)
    this.interest -= toInterest
    this.principal -= toPrincipal
    const excess = amount - toInterest - toPrincipal
    if (excess > 0) {
      const warning = `${date}: payment exceeds the amount owed by ${plainCents(excess)}`
      this.warnings.push(warning)
    }
    const description = event ? eventDescription(event) : 'Scheduled payment'
    const line = this.push(date, 'payment', description, !event, {
      paymentCents: amount,
      toInterestCents: toInterest,
      toPrincipalCents: toPrincipal,
      eventId: event?.id,
      overpaidCents: excess,
    })
    if (excess > 0) this.overpayments.push({ warning: this.warnings.at(-1)!, cents: excess, line })
  }

  extraPrincipal(event: LoanEvent): void {
    const applied = Math.min(event.amountCents, this.principal)
    if (event.amountCents > this.principal) {
      this.warnings.push(`${event.date}: extra principal exceeds principal balance`)
    }
    this.principal -= applied
    this.push(event.date, 'extra_principal', eventDescription(event), false, {
      paymentCents: applied,
      toPrincipalCents: applied,
      eventId: event.id,
    })
  }

  /** Money the lender hands over while an overpayment stands pays it back first; only the rest is lent. */
  advance(event: LoanEvent): void {
    const refund = this.refund(event.amountCents)
    const lent = event.amountCents - refund
    this.principal += lent
    this.push(event.date, 'advance', advanceDescription(event, refund), false, {
      toPrincipalCents: lent === 0 ? 0 : -lent, // never -0, which prints as "-0.00"
      eventId: event.id,
      refundCents: refund,
    })
  }

  /** Pays standing overpayments back, oldest first; one paid back in full no longer warns. */
  private refund(amount: number): number {
    let left = amount
    while (left > 0 && this.overpayments.length > 0) {
      const oldest = this.overpayments[0]
      const paid = Math.min(left, oldest.cents)
      oldest.cents -= paid
      oldest.line.refundedCents = (oldest.line.refundedCents ?? 0) + paid
      left -= paid
      if (oldest.cents > 0) break
      this.overpayments.shift()
      this.warnings.splice(this.warnings.indexOf(oldest.warning), 1)
    }
    return amount - left
  }

  get overpaid(): number {
    return this.overpayments.reduce((total, o) => total + o.cents, 0)
  }

  private push(
    date: string,
    kind: LedgerLine['kind'],
    description: string,
    projected: boolean,
    amounts: Partial<
      Pick<LedgerLine, 'chargeCents' | 'paymentCents' | 'toInterestCents' | 'toPrincipalCents' | 'eventId' | 'overpaidCents' | 'refundCents'>
    > = {},
  ): LedgerLine {
    const line: LedgerLine = {
      date,
      kind,
      description,
      chargeCents: amounts.chargeCents ?? 0,
      paymentCents: amounts.paymentCents ?? 0,
      toInterestCents: amounts.toInterestCents ?? 0,
      toPrincipalCents: amounts.toPrincipalCents ?? 0,
      principalBalance: this.principal,
      interestBalance: this.interest,
      projected,
    }
    if (amounts.eventId !== undefined) line.eventId = amounts.eventId
    if ((amounts.overpaidCents ?? 0) > 0) line.overpaidCents = amounts.overpaidCents
    if ((amounts.refundCents ?? 0) > 0) line.refundCents = amounts.refundCents
    this.lines.push(line)
    return line
  }
}

function eventDescription(event: LoanEvent): string {
  return event.memo ? event.memo : DEFAULT_DESCRIPTION[event.type]
}

const REFUND_DESCRIPTION = 'Refund of overpayment'

/**
 * An advance that paid an overpayment back reads as the refund from what the
 * ledger applied it to, whatever its memo says: "Refund of overpayment 10.17",
 * or its memo (or "Additional advance") with the refund named after it.
 */
function advanceDescription(event: LoanEvent, refund: number): string {
  if (refund === 0) return eventDescription(event)
  const named = `${REFUND_DESCRIPTION.toLowerCase()} ${formatCents(refund)}`
  if (!event.memo && refund === event.amountCents) return `${REFUND_DESCRIPTION} ${formatCents(refund)}`
  return `${eventDescription(event)} (${named})`
}

/** Where a build stands once every item through the as-of date is applied. */
interface AsOfPoint {
  principal: number
  interest: number
  carry: number
  accrualDate: string
  overpaid: number
  warnings: string[]
}

function pointOf(run: Replay): AsOfPoint {
  const { principal, interest, carry, accrualDate, overpaid } = run
  return { principal, interest, carry, accrualDate, overpaid, warnings: [...run.warnings] }
}

/**
 * One pass over the items. A projecting build applies exactly the items of a plain
 * build up to the as-of date before it goes on, so its as-of figures are taken on the way.
 */
function replay(terms: LoanTerms, events: readonly LoanEvent[], asOf: string, project: boolean) {
  const allDues = sharedDueDates(terms, terms.termMonths + EXTRA_DUE_DATES)
  const dues = project ? allDues : allDues.filter((d) => d <= asOf)
  const run = new Replay(terms, asOf)
  let point: AsOfPoint | undefined
  forEachItem(dues, events, asOf, (date, dueIndex, event) => {
    if (date > asOf) {
      point ??= pointOf(run)
      if (run.principal === 0 && run.interest === 0) return false
    }
    if (date < terms.originationDate) {
      run.warnings.push(`${date}: entry is before origination`)
      return true
    }
    run.accrue(date)
    if (event === undefined) {
      run.postInterest(date)
      if (date <= asOf) return true
      const owed = run.principal + run.interest
      if (owed <= 0) return true
      const lastInstallment = dueIndex + 1 >= terms.termMonths
      run.applyPayment(lastInstallment ? owed : Math.min(terms.paymentCents, owed), date)
    } else if (event.type === 'payment') {
      run.postInterest(event.date)
      run.applyPayment(event.amountCents, event.date, event)
    } else if (event.type === 'extra_principal') {
      run.extraPrincipal(event)
    } else {
      run.advance(event)
    }
    return true
  })
  return { run, point: point ?? pointOf(run), dues: allDues }
}

/** The loan as of `asOf`; with `project` its lines run on through the scheduled payments. */
export function buildLedger(terms: LoanTerms, events: readonly LoanEvent[], options: BuildOptions): LoanState {
  const { asOf } = options
  const project = options.project === true
  const { run, point, dues } = replay(terms, events, asOf, project)
  const tail = asOf > point.accrualDate ? run.interestBetween(point.principal, point.accrualDate, asOf) : 0
  const accruedInterest = roundCents(point.carry + tail)
  const payoffCents = point.principal + point.interest + accruedInterest
  return {
    lines: run.lines,
    principal: point.principal,
    interestDue: point.interest,
    accruedInterest,
    payoffCents,
    perDiemCents: (point.principal * terms.annualRatePct) / 100 / yearBasis(terms),
    nextDueDate: payoffCents === 0 ? null : (dues.find((d) => d > asOf) ?? null),
    paidOff: point.principal === 0 && point.interest + accruedInterest === 0,
    overpaidCents: point.overpaid,
    // A projecting build reports each text once.
    warnings: project ? [...new Set(run.warnings)] : point.warnings,
  }
}

export function projectedLedger(terms: LoanTerms, events: readonly LoanEvent[], asOf: string): LoanState {
  return buildLedger(terms, events, { asOf, project: true })
}

export function ledgerTotals(lines: readonly LedgerLine[]): LedgerTotals {
  let interest = 0
  let paid = 0
  let overpaid = 0
  let refunded = 0
  for (const line of lines) {
    interest += line.chargeCents
    paid += line.paymentCents
    overpaid += line.overpaidCents ?? 0
    refunded += line.refundedCents ?? 0
  }
  return { interest, paid, overpaid, refunded }
}
