// The tabs of the loans section, in order.
export interface LoansTab {
  path: string
  label: string
}

export const LOANS_TABS: readonly LoansTab[] = [
  { path: '/loans', label: 'Dashboard' },
  { path: '/loans/new', label: 'New loan' },
  { path: '/loans/payment', label: 'Accept payment' },
  { path: '/loans/statements', label: 'Statements' },
  { path: '/loans/receipts', label: 'Receipts' },
]

/** The loan an address's query names (?loan=3 gives 3); anything else, or nothing, is no loan: 0. */
export function queryLoanId(value: unknown): number {
  return typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : 0
}
