import { describe, expect, it } from 'vitest'
import { finalInstallment, solvePayment } from './loan'
import {
  calculatedPayment,
  calculatedPaymentText,
  NO_PAYMENT_BELOW_A_CENT,
  calculationTerms,
  loanTermsOf,
  newLoanForm,
  newLoanScheduleHeader,
  readRate,
  readValues,
  schedulePreview,
  validateNewLoan,
  type NewLoanForm,
  type NewLoanTexts,
} from './newLoan'

const TEXTS: NewLoanTexts = { principal: '10000', rate: '6', payment: '860.66' }

function filled(change: Partial<NewLoanForm> = {}): NewLoanForm {
  return { ...newLoanForm('2024-01-15'), borrower_name: 'Dana Whitfield', ...change }
}

describe('newLoanForm', () => {
  it('proposes the first payment a month after the loan date, clamped to the month', () => {
    expect(newLoanForm('2024-01-15').first_payment_date).toBe('2024-02-15')
    expect(newLoanForm('2025-01-31').first_payment_date).toBe('2025-02-28')
    expect(newLoanForm('2024-01-31').first_payment_date).toBe('2024-02-29')
    const form = newLoanForm('2024-01-15')
    expect([form.term_months, form.day_count, form.contact_id, form.principal_cents]).toEqual([12, '30/360', null, 0])
  })
})

describe('readRate', () => {
  it.each([
    ['6.5%', 6.5],
    ['6.5', 6.5],
    [' 7 ', 7],
    ['0', 0],
    ['100', 100],
    ['101', null],
    ['-1', null],
    ['', null],
    ['six', null],
    ['%6', null],
  ])('%j reads %j', (text, rate) => {
    expect(readRate(text)).toBe(rate)
  })
})

describe('validateNewLoan', () => {
  const check = (form: Partial<NewLoanForm>, texts: Partial<NewLoanTexts> = {}) =>
    validateNewLoan(filled(form), readValues({ ...TEXTS, ...texts }))

  it('passes a complete loan', () => {
    expect(check({})).toBeNull()
  })

  it.each([
    ['a name of spaces', { borrower_name: '   ' }, {}, 'Borrower name is required'],
    ['a street no statement can print', { address1: '12 Orchard Lane Apartment 3B '.repeat(30) }, {}, "The borrower's address is too long to print on statements and receipts: shorten it"],
    ['a name no statement can print', { borrower_name: 'Featherstonehaugh-Worthington '.repeat(12) }, {}, "The borrower's name is too long to print on statements and receipts: shorten it"],
    ['no principal', {}, { principal: '' }, 'Enter the principal amount'],
    ['a principal of 0', {}, { principal: '0.00' }, 'Enter the principal amount'],
    ['an unreadable principal', {}, { principal: '10,000.0x' }, 'Enter the principal amount'],
    ['a principal of three decimals', {}, { principal: '10,000.005' }, 'An amount has at most two decimals'],
    ['a principal with a decimal comma', {}, { principal: '10.000,00' }, 'Use a point for cents: 12.34'],
    ['a principal above the bound', {}, { principal: '100000000.01' }, 'Principal must be at most $100,000,000.00'],
    ['a rate of 101', {}, { rate: '101' }, 'Interest rate must be between 0 and 100'],
    ['a rate of -1', {}, { rate: '-1' }, 'Interest rate must be between 0 and 100'],
    ['a term of 0', { term_months: 0 }, {}, 'Term must be at least 1 month'],
    ['an emptied term', { term_months: '' as unknown as number }, {}, 'Term must be at least 1 month'],
    ['a term above the bound', { term_months: 601 }, {}, 'Term must be a whole number of months from 1 to 600'],
    ['a term in part months', { term_months: 12.5 }, {}, 'Term must be a whole number of months from 1 to 600'],
    ['an emptied loan date', { origination_date: '' }, {}, 'Enter the loan date'],
    ['a first payment on the loan date', { first_payment_date: '2024-01-15' }, {}, 'First payment must be after the loan date'],
    ['a first payment before it', { first_payment_date: '2024-01-01' }, {}, 'First payment must be after the loan date'],
    ['a loan date whose year is still being typed', { origination_date: '0202-01-15' }, {}, 'The loan date must be a date from 1900-01-01 to 2199-12-31'],
    ['a first payment date absurdly far ahead', { first_payment_date: '2202-02-15' }, {}, 'The first payment date must be a date from 1900-01-01 to 2199-12-31'],
    ['no payment', {}, { payment: '' }, 'Enter the monthly payment, or click Calculate'],
    ['a payment with three decimals', {}, { payment: '12.345' }, 'An amount has at most two decimals'],
    ['a payment with a decimal comma', {}, { payment: '860,66' }, 'Use a point for cents: 12.34'],
  ])('refuses %s', (_, form, texts, message) => {
    expect(check(form, texts)).toBe(message)
  })

  it('accepts the boundaries: a rate of 0, a term of 1 and of 600, the largest principal', () => {
    expect(check({}, { rate: '0' })).toBeNull()
    expect(check({ term_months: 1 })).toBeNull()
    expect(check({ term_months: 600 })).toBeNull()
    expect(check({}, { principal: '100,000,000.00' })).toBeNull()
  })

  it('gives the first failing rule when several fail', () => {
    const all = { borrower_name: '', term_months: 0, first_payment_date: '2024-01-01' }
    const bad = { principal: '', rate: '200', payment: '' }
    expect(check(all, bad)).toBe('Borrower name is required')
    expect(check({ ...all, borrower_name: 'X' }, bad)).toBe('Enter the principal amount')
    expect(check({ ...all, borrower_name: 'X' }, { ...bad, principal: '5' })).toBe('Interest rate must be between 0 and 100')
    expect(check({ ...all, borrower_name: 'X' }, { ...bad, principal: '5', rate: '5' })).toBe('Term must be at least 1 month')
    expect(check({ borrower_name: 'X', first_payment_date: '2024-01-01' }, { ...bad, principal: '5', rate: '5' })).toBe(
      'First payment must be after the loan date',
    )
  })
})

describe('the payment texts', () => {
  it.each([
    ['1,234.50', 123_450],
    ['$1234.5', 123_450],
    ['12.345', null],
  ])('%j reads %j', (payment, cents) => {
    expect(readValues({ ...TEXTS, payment }).payment).toBe(cents)
    const terms = loanTermsOf(filled(), readValues({ ...TEXTS, payment }))
    expect(terms?.paymentCents ?? null).toBe(cents)
  })
})

describe('calculationTerms', () => {
  const values = readValues(TEXTS)
  it('needs the principal, rate, a term in bounds and a first payment after the loan date', () => {
    expect(calculationTerms(filled(), values)).toEqual({
      principalCents: 1_000_000,
      annualRatePct: 6,
      originationDate: '2024-01-15',
      firstPaymentDate: '2024-02-15',
      termMonths: 12,
      paymentCents: 0,
      dayCount: '30/360',
    })
    expect(calculationTerms(filled({ first_payment_date: '2024-01-15' }), values)).toBeNull()
    expect(calculationTerms(filled({ origination_date: '' }), values)).toBeNull()
    // Nothing is computed for a year still being typed.
    expect(calculationTerms(filled({ origination_date: '0002-01-15', first_payment_date: '0002-02-15' }), values)).toBeNull()
    expect(calculationTerms(filled({ first_payment_date: '2024-02-30' }), values)).toBeNull()
    expect(calculationTerms(filled({ term_months: 601 }), values)).toBeNull()
    expect(calculationTerms(filled(), readValues({ ...TEXTS, principal: '0' }))).toBeNull()
    expect(calculationTerms(filled(), readValues({ ...TEXTS, rate: 'x' }))).toBeNull()
    // A name is not needed to calculate.
    expect(calculationTerms(filled({ borrower_name: '' }), values)).not.toBeNull()
  })
})

describe('calculatedPaymentText', () => {
  it('writes the solved payment without thousands separators', () => {
    const terms = calculationTerms(filled(), readValues(TEXTS))!
    expect(calculatedPaymentText(terms)).toEqual({ text: '860.66' })
    const big = calculationTerms(filled({ term_months: 360 }), readValues({ ...TEXTS, principal: '300000' }))!
    // 300,000.00 at 6 % over 30 years: 1,798.65 a month.
    expect(calculatedPaymentText(big)).toEqual({ text: '1798.65' })
  })

  it('writes nothing for a level payment below a cent, and says why', () => {
    const terms = calculationTerms(filled(), readValues({ ...TEXTS, principal: '0.01' }))!
    expect(calculatedPaymentText(terms)).toEqual({ problem: NO_PAYMENT_BELOW_A_CENT })
  })

  it.each<[string, Partial<NewLoanForm>, string]>([
    ['a first payment two years after the loan date at 6 %', { day_count: 'actual/365', first_payment_date: '2026-01-15' }, '6'],
    ['a first payment two years after the loan date at 30 %', { day_count: 'actual/365', first_payment_date: '2026-01-15' }, '30'],
    ['a first payment ten years after the loan date at 30 %', { day_count: 'actual/365', first_payment_date: '2034-01-15' }, '30'],
  ])('goes on searching above the solver for %s until the final installment matches', (_name, fields, rate) => {
    const terms = calculationTerms(filled(fields), readValues({ ...TEXTS, rate }))!
    const solver = solvePayment(terms)
    expect(finalInstallment(terms, solver)).toBeGreaterThan(solver + 100)
    const calculated = calculatedPayment(terms)
    if (!('payment' in calculated)) throw new Error(calculated.problem)
    const { payment } = calculated
    // As near as any payment a cent either side, and far nearer than the solver's bound.
    const off = (p: number) => Math.abs(finalInstallment(terms, p) - p)
    expect(off(payment)).toBeLessThanOrEqual(off(payment - 1))
    expect(off(payment)).toBeLessThanOrEqual(off(payment + 1))
    expect(off(payment)).toBeLessThan(terms.termMonths)
  })

  it('keeps the solved payment wherever the solver finds it', () => {
    const terms = calculationTerms(filled({ day_count: 'actual/365' }), readValues(TEXTS))!
    expect(calculatedPayment(terms)).toEqual({ payment: solvePayment(terms) })
  })
})

describe('schedulePreview', () => {
  it('ends early for a payment larger than needed, and at the term for one too small', () => {
    const large = schedulePreview(loanTermsOf(filled(), readValues({ ...TEXTS, payment: '2000' }))!)
    expect(large.payments).toHaveLength(6)
    expect(large.payments.at(-1)!.date).toBe('2024-07-15')
    const small = schedulePreview(loanTermsOf(filled(), readValues({ ...TEXTS, payment: '100' }))!)
    expect(small.payments).toHaveLength(12)
    expect(small.payments.at(-1)!.principalBalance).toBe(0)
    expect(small.payments.at(-1)!.paymentCents).toBeGreaterThan(100_00)
  })
})

describe('newLoanScheduleHeader', () => {
  it('describes the terms in one line, the rate as a plain number', () => {
    const terms = loanTermsOf(filled(), readValues({ ...TEXTS, rate: '6.0' }))!
    expect(newLoanScheduleHeader(filled(), terms)).toEqual({
      title: 'Amortization schedule',
      borrower: 'Dana Whitfield',
      lines: ['$10,000.00 at 6% · 12 months · payment $860.66 · 30/360 · dated 2024-01-15'],
    })
    expect(newLoanScheduleHeader(filled({ borrower_name: '' }), terms).borrower).toBe('(borrower)')
  })

  it('writes a tiny rate without an exponent and a one-month term in the singular', () => {
    const terms = loanTermsOf(filled({ term_months: 1 }), readValues({ ...TEXTS, rate: '0.0000001' }))!
    expect(newLoanScheduleHeader(filled(), terms).lines).toEqual([
      '$10,000.00 at 0.0000001% · 1 month · payment $860.66 · 30/360 · dated 2024-01-15',
    ])
  })
})
