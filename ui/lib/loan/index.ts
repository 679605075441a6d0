// The loan engine: calendar, payment, ledger, amount due and snapshot, with the escrow parts.

export * from './types'
export { actualDays, addDays, addMonths, dayCountDays, days30360, daysInMonth, joinDate, splitDate, yearBasis } from './calendar'
export { roundCents } from './rounding'
export { buildLedger, dueDates, ledgerTotals, projectedLedger } from './ledger'
export { mergeEscrowIntoLines, type ProjectedEscrow } from './mergeEscrow'
export { levelPayment, scheduleAsWritten, solvePayment } from './payment'
export { amountDue, escrowCreditsThrough, rateInForce } from './amountDue'
export { escrowMonthlyAt, loanSnapshot } from './snapshot'
export { formatLoanNumber } from './loanNumber'
export * from './escrowLedger'
export * from './escrowBills'
export * from './partyBlock'
