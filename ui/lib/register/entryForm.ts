// The register's New entry form: what it takes and the entry it writes.
// Checks are written by Write Check, which prints them; here only the other types.
import { amountProblem, parseCents } from '../core/money'
import { entryFault, type NewTransaction, type TxType } from './register'

export interface EntryForm {
  accountId: number
  type: TxType
  /** "yyyy-mm-dd", as the date field gives it. */
  date: string
  payee: string
  /** As typed: "12.34". */
  amount: string
}

/** The form's field a refusal is about. */
export type EntryField = 'type' | 'date' | 'payee' | 'amount'

export type FormEntry = { entry: NewTransaction; problem?: never; field?: never } | { entry?: never; problem: string; field: EntryField }

/** The entry the form writes, or the text that says why it writes none and the field at fault. */
export function formEntry(form: EntryForm): FormEntry {
  const cents = parseCents(form.amount)
  if (!cents) return { problem: amountProblem(form.amount) ?? 'Enter a valid amount', field: 'amount' }
  if (form.type === 'check') return { problem: 'Use Write Check to create checks', field: 'type' }
  const entry: NewTransaction = {
    accountId: form.accountId,
    type: form.type,
    date: form.date,
    payee: form.payee,
    memo: '',
    category: '',
    amountCents: cents,
  }
  const fault = entryFault(entry)
  // The form has no memo: every fault it can have is in one of its fields.
  return fault === null ? { entry } : { problem: fault.text, field: fault.field as EntryField }
}
