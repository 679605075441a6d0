// The register's New entry form: what it takes and the entry it writes.
// Checks are written by Write Check, which prints them; here only the other types.
import { amountProblem, parseCents } from '../core/money'
import { entryProblem, type NewTransaction, type TxType } from './register'

export interface EntryForm {
  accountId: number
  type: TxType
  /** "yyyy-mm-dd", as the date field gives it. */
  date: string
  payee: string
  /** As typed: "12.34". */
  amount: string
}

export type FormEntry = { entry: NewTransaction; problem?: never } | { entry?: never; problem: string }

/** The entry the form writes, or the text that says why it writes none. */
export function formEntry(form: EntryForm): FormEntry {
  const cents = parseCents(form.amount)
  if (!cents) return { problem: amountProblem(form.amount) ?? 'Enter a valid amount' }
  if (form.type === 'check') return { problem: 'Use Write Check to create checks' }
  const entry: NewTransaction = {
    accountId: form.accountId,
    type: form.type,
    date: form.date,
    payee: form.payee,
    memo: '',
    category: '',
    amountCents: cents,
  }
  const problem = entryProblem(entry)
  return problem === null ? { entry } : { problem }
}
