// Statement data for 30-year loans with every payment recorded and escrow on.
// Run: npx vitest bench --run lib/loan/statement.bench.ts (add --outputJson FILE for medians)
import { bench, describe } from 'vitest'
import { lenderDefaults } from '../lender'
import { LAST_MONTH, thirtyYearBundle } from './fixtures/thirtyYear'
import { loanStatementData } from './statement'

const loans = Array.from({ length: 100 }, (_, i) => thirtyYearBundle(i + 1))
const lender = { ...lenderDefaults(), name: 'Ada Lender' }

describe(`statement data, period ${LAST_MONTH.from} to ${LAST_MONTH.to}`, () => {
  bench('one 30-year loan', () => {
    loanStatementData(loans[0], lender, LAST_MONTH.from, LAST_MONTH.to)
  })
  bench('100 such loans', () => {
    for (const loan of loans) loanStatementData(loan, lender, LAST_MONTH.from, LAST_MONTH.to)
  })
})
