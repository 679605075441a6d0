// Records shared by the loan engine, the loan repository and the loan pages.
// Money is integer cents; dates are "yyyy-mm-dd" text; "none" is null.

export type DayCount = '30/360' | 'actual/365'

export interface LoanTerms {
  principalCents: number
  annualRatePct: number
  originationDate: string
  firstPaymentDate: string
  termMonths: number
  paymentCents: number
  dayCount: DayCount
}

export type LoanEventType = 'payment' | 'extra_principal' | 'advance'

export interface LoanEvent {
  /** Absent for an event not yet recorded (a payment preview). */
  id?: number
  date: string
  type: LoanEventType
  /** Applied to the loan; for a payment without its escrow portion. */
  amountCents: number
  memo?: string
  /** Escrow portion received with a payment. */
  escrowCents?: number
}

export type LedgerKind = 'origination' | 'interest' | 'payment' | 'extra_principal' | 'advance'

export interface LedgerLine {
  date: string
  kind: LedgerKind
  description: string
  chargeCents: number
  paymentCents: number
  toInterestCents: number
  toPrincipalCents: number
  principalBalance: number
  interestBalance: number
  projected: boolean
  eventId?: number
  /** Received beyond what was owed and applied nowhere: to be refunded. Present only when above 0. */
  overpaidCents?: number
  /** Of an advance, the part that paid an overpayment back to the borrower. Present only when above 0. */
  refundCents?: number
  /** Of a payment's overpayment, what advances after it paid back by the as-of date. Present only when above 0. */
  refundedCents?: number
  /** Present only on payment lines returned by mergeEscrowIntoLines. */
  escrowCents?: number
}

export interface LoanState {
  lines: LedgerLine[]
  principal: number
  interestDue: number
  accruedInterest: number
  payoffCents: number
  /** One day of interest on the principal, not rounded. */
  perDiemCents: number
  nextDueDate: string | null
  paidOff: boolean
  /** Received beyond what was owed and not yet refunded. */
  overpaidCents: number
  warnings: string[]
}

export interface LedgerTotals {
  interest: number
  paid: number
  /** Of `paid`, what was received beyond what was owed. */
  overpaid: number
  /** Of `overpaid`, what has been paid back. */
  refunded: number
}

export interface BuildOptions {
  asOf: string
  project?: boolean
}

/** One `loans` row as read by SELECT *. */
export interface LoanRow {
  id: number
  borrower_name: string
  address1: string
  address2: string
  city: string
  state: string
  zip: string
  phone: string
  email: string
  notes: string
  principal_cents: number
  annual_rate_pct: number
  origination_date: string
  first_payment_date: string
  term_months: number
  payment_cents: number
  day_count: DayCount
  status: 'active' | 'closed'
  created_at: string
  escrow_enabled: number
  escrow_monthly_cents: number
  escrow_cushion_months: number
  contact_id: number | null
}

/** Monthly escrow amount in force from `effective` on. */
export interface EscrowRate {
  effective: string
  cents: number
}

export interface AmountDue {
  dueDate: string | null
  pastDueCents: number
  piPastDue: number
  escrowPastDue: number
  currentPICents: number
  currentEscrowCents: number
  totalCents: number
}

/** One loan with everything stored about it. */
export interface LoanBundle {
  loan: LoanRow
  terms: LoanTerms
  /** By date, then id. */
  events: LoanEvent[]
  /** Oldest first. */
  rates: EscrowRate[]
  items: EscrowItem[]
  escrowEvs: EscrowEventRow[]
  /** The escrow entries of `events` and `escrowEvs`. */
  escrowEntries: EscrowEntry[]
}

/** A loan as of one date: its ledger, what is due, and its escrow. */
export interface LoanSnapshot {
  state: LoanState
  due: AmountDue
  /** Escrow ledger balance at the end of the date. */
  escrowBalance: number
  /** Monthly escrow in force at the date. */
  escrowNow: number
}

// --- escrow: bills and their schedule -----------------------------------------

export type EscrowFrequency = 'annual' | 'semiannual' | 'quarterly' | 'monthly' | 'once'

export interface EscrowItem {
  id: number
  description: string
  payee: string
  amountCents: number
  /** Anchor of the series and its first bill. */
  firstDueDate: string
  frequency: EscrowFrequency
}

export interface EscrowBill {
  date: string
  itemId: number
  description: string
  payee: string
  amountCents: number
}

export interface EscrowRequirement {
  monthlyCents: number
  sustainCents: number
  projectionCents: number
  cushionCents: number
  lumpSumCents: number
}

export interface EscrowProjectionRow {
  date: string
  depositCents: number
  bills: EscrowBill[]
  balance: number
}

export interface EscrowProjection {
  rows: EscrowProjectionRow[]
  minBalance: number
  /** First date the lowest balance is reached; null when it never drops below the start. */
  minDate: string | null
  endBalance: number
}

// --- escrow: the ledger of money in and out -------------------------------------

export type EscrowEntryKind = 'payment' | 'deposit' | 'disbursement' | 'refund'

export type EscrowEventType = Exclude<EscrowEntryKind, 'payment'>

/** One `escrow_events` row as read by SELECT *. */
export interface EscrowEventRow {
  id: number
  loan_id: number
  date: string
  type: EscrowEventType
  amount_cents: number
  item_id: number | null
  payee: string
  memo: string
  created_at: string
  credits_installments: number
}

/** The columns an escrow entry is made from (a row not yet stored has no loan or timestamp). */
export type EscrowEventFields = Pick<
  EscrowEventRow,
  'id' | 'date' | 'type' | 'amount_cents' | 'payee' | 'memo' | 'credits_installments'
>

export interface EscrowEntry {
  date: string
  kind: EscrowEntryKind
  description: string
  cents: number
  /** "p{loan event id}" for a payment's portion, "e{escrow event id}" otherwise. */
  key: string
  /** Escrow events only: a deposit that prepays escrow installments. */
  credit?: boolean
}

export interface EscrowLedgerLine {
  date: string
  kind: EscrowEntryKind
  description: string
  inCents: number
  outCents: number
  balance: number
  key: string
}

export interface EscrowLedger {
  lines: EscrowLedgerLine[]
  balance: number
  /** Lowest running balance; 0 when it never goes below 0. */
  minBalance: number
  firstNegative: EscrowLedgerLine | null
}
