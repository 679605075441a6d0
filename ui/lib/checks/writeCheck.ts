// Writing one check: the form's rules, then the register entry, its contact
// and, when asked, the printed check.

import type { AccountRow } from '../accounts/accounts'
import { emptyContact, upsertContactByName } from '../contacts/contacts'
import { parseCents } from '../core/money'
import { createTransaction } from '../register/register'
import { exec } from '../core/repo'
import { printWrittenCheck } from './printing'

/** The most a check's words can spell: 999,999,999.99 dollars. */
export const MAX_CHECK_CENTS = 99_999_999_999

export interface CheckForm {
  accountId: number
  /** "yyyy-mm-dd", passed on as it stands. */
  date: string
  payee: string
  amountText: string
  memo: string
  /** The contact picked in the payee field, forgotten when the payee is retyped. */
  pickedContactId: number | null
  saveNewPayees: boolean
}

/** The first rule the form breaks, in this order, or null when the check may be written. */
export function validateCheck(form: CheckForm, accounts: readonly Pick<AccountRow, 'id'>[]): string | null {
  if (!accounts.some((account) => account.id === form.accountId)) return 'Add a bank account first'
  if (form.payee.trim() === '') return 'Payee is required'
  const cents = parseCents(form.amountText)
  if (cents === null || cents === 0) return 'Enter an amount greater than zero'
  if (cents > MAX_CHECK_CENTS) return 'Amount too large for a check'
  return null
}

async function payeeContact(form: CheckForm): Promise<number | null> {
  if (form.pickedContactId !== null) return form.pickedContactId
  if (!form.saveNewPayees) return null
  return upsertContactByName({ ...emptyContact(), name: form.payee })
}

/**
 * Writes a validated check into the register as queued and, when printing
 * now, opens it and marks it printed. Returns the text for the green box.
 * What was done before a failure stays done.
 */
export async function submitCheck(form: CheckForm, printNow: boolean): Promise<string> {
  const contactId = await payeeContact(form)
  const { id } = await createTransaction({
    accountId: form.accountId,
    type: 'check',
    date: form.date,
    payee: form.payee.trim(),
    memo: form.memo,
    category: '',
    amountCents: parseCents(form.amountText)!,
  })
  if (contactId !== null) await exec('UPDATE transactions SET contact_id=$1 WHERE id=$2', [contactId, id])
  if (!printNow) return 'Added to print queue.'
  return printWrittenCheck(form.accountId, id)
}
