// The loan engine: calendar, payment, ledger, amount due and snapshot, with the escrow parts.

export * from './types'
export {
  actualDays,
  addDays,
  addMonths,
  DAY_COUNTS,
  dayCountDays,
  days30360,
  isDayCount,
  yearBasis,
} from './calendar'
export { roundCents } from './rounding'
export { buildLedger, dueDates, ledgerTotals, projectedLedger } from './ledger'
export { mergeEscrowIntoLines, type ProjectedEscrow } from './mergeEscrow'
export { finalInstallment, levelPayment, scheduleAsWritten, searchPayment, solvePayment } from './payment'
export { amountDue, escrowCreditsThrough, paymentDueDate, rateInForce } from './amountDue'
export { escrowMonthlyAt, escrowOn, loanSnapshot } from './snapshot'
export { formatLoanNumber } from './loanNumber'
export * from './escrowLedger'
export * from './escrowBills'
export * from './partyBlock'
export * from './statement'
