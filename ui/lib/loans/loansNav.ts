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
