// Setting up a loan: the form, what is read from the typed amounts, the rules
// a new loan must pass, and its creation together with the borrower's contact.
import { upsertContactByName } from '../contacts/contacts'
import { addMonths, finalInstallment, ledgerTotals, scheduleAsWritten, searchPayment, solvePayment, type LoanState, type LoanTerms } from './loan'
import { amountLimitText, amountTooLarge, MAX_AMOUNT_CENTS } from './entryLimits'
import { dateProblem, isSoundDate } from '../core/dates'
import { saveLoan, type LoanInput } from './loanRepo'
import { amountProblem, formatMoney, parseCents, plainCents } from '../core/money'
import { today } from '../core/today'
import { openPdf } from '../core/output'
import { renderSchedulePdf, type ScheduleHeader } from './documents/renderSchedule'
import { loadTextFonts } from '../documents/textFonts'
import { partyPrintProblem } from './documents/partyBoxes'
import { monthsText, rateText } from './termsText'

/** One field per saved loan column. */
export type NewLoanForm = Omit<LoanInput, 'id'>

/** The amounts as typed. */
export interface NewLoanTexts {
  principal: string
  rate: string
  payment: string
}

/** What the texts read as; null where a text is not readable, with why for an amount written another way. */
export interface NewLoanValues {
  principal: number | null
  rate: number | null
  payment: number | null
  principalProblem: string | null
  paymentProblem: string | null
}

// The schedule holds a line for every month of the term and more; these keep
// the preview, recomputed at every keystroke, quick.
export const MAX_TERM_MONTHS = 600
export const MAX_PRINCIPAL_CENTS = MAX_AMOUNT_CENTS

export function newLoanForm(date: string = today()): NewLoanForm {
  return {
    borrower_name: '',
    address1: '',
    address2: '',
    city: '',
    state: '',
    zip: '',
    phone: '',
    email: '',
    notes: '',
    principal_cents: 0,
    annual_rate_pct: 0,
    origination_date: date,
    first_payment_date: addMonths(date, 1),
    term_months: 12,
    payment_cents: 0,
    day_count: '30/360',
    contact_id: null,
  }
}

/** The number the text starts with ("6.5%" reads 6.5); null outside 0 to 100. */
export function readRate(text: string): number | null {
  const rate = Number.parseFloat(text)
  return Number.isFinite(rate) && rate >= 0 && rate <= 100 ? rate : null
}

export function readValues(texts: NewLoanTexts): NewLoanValues {
  return {
    principal: parseCents(texts.principal),
    rate: readRate(texts.rate),
    payment: parseCents(texts.payment),
    principalProblem: amountProblem(texts.principal),
    paymentProblem: amountProblem(texts.payment),
  }
}

// The number input gives '' while emptied.
const termOf = (form: NewLoanForm) => Number(form.term_months)

const termInBounds = (term: number) => Number.isInteger(term) && term >= 1 && term <= MAX_TERM_MONTHS

/** The terms without a payment, once everything the payment depends on is there and in bounds. */
export function calculationTerms(form: NewLoanForm, values: NewLoanValues): LoanTerms | null {
  const { principal, rate } = values
  if (principal === null || principal === 0 || principal > MAX_PRINCIPAL_CENTS || rate === null) return null
  const term = termOf(form)
  if (!termInBounds(term) || !isSoundDate(form.origination_date) || !isSoundDate(form.first_payment_date)) return null
  if (form.first_payment_date <= form.origination_date) return null
  return {
    principalCents: principal,
    annualRatePct: rate,
    originationDate: form.origination_date,
    firstPaymentDate: form.first_payment_date,
    termMonths: term,
    paymentCents: 0,
    dayCount: form.day_count,
  }
}

/** The full terms, with the typed payment; null while any part is missing. */
export function loanTermsOf(form: NewLoanForm, values: NewLoanValues): LoanTerms | null {
  const terms = calculationTerms(form, values)
  if (terms === null || values.payment === null || values.payment === 0) return null
  return { ...terms, paymentCents: values.payment }
}

/** Doublings of the search's top before Calculate gives up: far beyond any first period the pages take. */
const MAX_WIDENINGS = 40

export const NO_PAYMENT_BELOW_A_CENT =
  'Calculate finds no monthly payment for these terms: the level payment is less than $0.01. Enter the monthly payment yourself.'
export const NO_LEVEL_PAYMENT =
  'Calculate finds no monthly payment that pays these terms off in level installments. Enter the monthly payment yourself.'

/**
 * The proposed payment, or why there is none. The solver searches within a
 * tenth of the annuity figure; a first period much longer than a month under
 * actual/365 needs more, so the search goes on above until it holds the payment.
 */
export function calculatedPayment(terms: LoanTerms): { payment: number } | { problem: string } {
  let payment = solvePayment(terms)
  if (payment >= 1 && terms.dayCount === 'actual/365' && finalInstallment(terms, payment + 1) > payment + 1) {
    let lo = payment + 1
    let hi = 2 * lo
    for (let n = 0; finalInstallment(terms, hi) > hi; n++) {
      if (n === MAX_WIDENINGS) return { problem: NO_LEVEL_PAYMENT }
      lo = hi
      hi *= 2
    }
    payment = searchPayment(terms, lo, hi)
  }
  return payment < 1 ? { problem: NO_PAYMENT_BELOW_A_CENT } : { payment }
}

/** What "Calculate" writes into the payment field (no thousands separators), or why it writes nothing. */
export function calculatedPaymentText(terms: LoanTerms): { text: string } | { problem: string } {
  const calculated = calculatedPayment(terms)
  return 'problem' in calculated ? calculated : { text: plainCents(calculated.payment) }
}

/** The schedule as written and its payment lines, for the preview. */
export function schedulePreview(terms: LoanTerms): { schedule: LoanState; payments: LoanState['lines'] } {
  const schedule = scheduleAsWritten(terms)
  return { schedule, payments: schedule.lines.filter((line) => line.kind === 'payment') }
}

/** The first rule that fails gives the message; null when all pass. The order matters. */
export function validateNewLoan(form: NewLoanForm, values: NewLoanValues): string | null {
  if (form.borrower_name.trim() === '') return 'Borrower name is required'
  const unprintable = partyPrintProblem('borrower', { ...form, name: form.borrower_name })
  if (unprintable !== null) return unprintable
  if (values.principalProblem) return values.principalProblem
  if (values.principal === null || values.principal === 0) return 'Enter the principal amount'
  if (amountTooLarge(values.principal)) return amountLimitText('Principal')
  if (values.rate === null) return 'Interest rate must be between 0 and 100'
  const term = termOf(form)
  if (!(term > 0)) return 'Term must be at least 1 month'
  if (!termInBounds(term)) return `Term must be a whole number of months from 1 to ${MAX_TERM_MONTHS}`
  const loanDate = dateProblem(form.origination_date, 'loan date')
  if (loanDate !== null) return loanDate
  if (form.first_payment_date <= form.origination_date) return 'First payment must be after the loan date'
  const firstPayment = dateProblem(form.first_payment_date, 'first payment date')
  if (firstPayment !== null) return firstPayment
  if (values.paymentProblem) return values.paymentProblem
  if (values.payment === null || values.payment === 0) return 'Enter the monthly payment, or click Calculate'
  return null
}

/**
 * Saves the borrower's contact, then the loan; returns the new loan's id. The
 * form must have passed `validateNewLoan`. The contact is saved first and stays
 * saved when the loan then fails.
 */
export async function createLoan(form: NewLoanForm, values: NewLoanValues): Promise<number> {
  form.principal_cents = values.principal!
  form.payment_cents = values.payment!
  form.annual_rate_pct = values.rate!
  form.term_months = termOf(form)
  const contactId = await upsertContactByName({
    ...(form.contact_id !== null ? { id: form.contact_id } : {}),
    name: form.borrower_name,
    address1: form.address1,
    address2: form.address2,
    city: form.city,
    state: form.state,
    zip: form.zip,
    phone: form.phone,
    email: form.email,
    // Empty notes leave a linked contact's own notes alone; the form's notes are the loan's.
    notes: '',
  })
  form.contact_id = contactId
  return saveLoan({ ...form })
}

/** The printed schedule's header for the terms on the form. */
export function newLoanScheduleHeader(form: NewLoanForm, terms: LoanTerms): ScheduleHeader {
  const line =
    `${formatMoney(terms.principalCents)} at ${rateText(terms.annualRatePct)} · ${monthsText(terms.termMonths)} · ` +
    `payment ${formatMoney(terms.paymentCents)} · ${terms.dayCount} · dated ${terms.originationDate}`
  return { title: 'Amortization schedule', borrower: form.borrower_name === '' ? '(borrower)' : form.borrower_name, lines: [line] }
}

/** Prints the schedule as written, every line of it; saves nothing and needs no lender. */
export async function printSchedule(form: NewLoanForm, terms: LoanTerms): Promise<void> {
  const { lines } = scheduleAsWritten(terms)
  await loadTextFonts()
  await openPdf(renderSchedulePdf(newLoanScheduleHeader(form, terms), lines, ledgerTotals(lines)), 'amortization')
}
