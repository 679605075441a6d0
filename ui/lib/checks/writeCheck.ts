// Writing one check: the form's rules, then the register entry, its contact
// and, when asked, the printed check.

import type { AccountRow } from '../accounts/accounts'
import { emptyContact, upsertContactByName } from '../contacts/contacts'
import { failureText } from '../core/failure'
import { amountProblem, parseCents } from '../core/money'
import { cleanText, isBlankText } from '../core/typedText'
import { createTransaction, entryFault, entryProblem, getTransaction, type FormFault, type TransactionRow, type TxStatus } from '../register/register'
import { checkAccountOf, checkDataOf } from './accountBlock'
import { paperProblem, readCheckDate } from './paper'
import { loadPaperSettings } from './paperStore'
import { printWrittenCheck } from './printing'
import { lineFitProblem, unprintableText } from './renderCheck'

/** The most a check's words can spell: 999,999,999.99 dollars. */
export const MAX_CHECK_CENTS = 99_999_999_999

export interface CheckForm {
  accountId: number
  /** "yyyy-mm-dd"; the date field gives "" once it no longer holds a whole date. */
  date: string
  payee: string
  amountText: string
  memo: string
  /** The contact picked in the payee field, forgotten when the payee is retyped. */
  pickedContactId: number | null
  saveNewPayees: boolean
}

/** The check form's fields a refusal can be about. */
export type CheckField = 'account' | 'payee' | 'amount' | 'date' | 'memo'

/** The first rule the form breaks, in this order, with its field, or null when the check may be written. */
export function checkFault(form: CheckForm, accounts: readonly Pick<AccountRow, 'id'>[]): FormFault<CheckField> | null {
  if (!accounts.some((account) => account.id === form.accountId)) return { text: 'Add a bank account first', field: 'account' }
  if (isBlankText(form.payee)) return { text: 'Payee is required', field: 'payee' }
  const cents = parseCents(form.amountText)
  if (cents === null || cents === 0) return { text: amountProblem(form.amountText) ?? 'Enter an amount greater than zero', field: 'amount' }
  if (cents > MAX_CHECK_CENTS) return { text: 'Amount too large for a check', field: 'amount' }
  if (readCheckDate(form.date) === null) return { text: 'Enter the check date', field: 'date' }
  return entryFault({ type: 'check', ...form })
}

/** The text of the first rule the form breaks (see checkFault), or null. */
export const validateCheck = (form: CheckForm, accounts: readonly Pick<AccountRow, 'id'>[]): string | null => checkFault(form, accounts)?.text ?? null

/** What a submission did: whether the check is now in the register, and the texts for the two boxes. */
export interface CheckOutcome {
  /** The check was written (queued or printed): the form starts afresh. */
  written: boolean
  success: string
  error: string
}

async function payeeContact(form: CheckForm): Promise<number | null> {
  if (form.pickedContactId !== null) return form.pickedContactId
  if (!form.saveNewPayees) return null
  return upsertContactByName({ ...emptyContact(), name: form.payee })
}

/** The check as it will print, refused while any of its texts cannot be printed. */
function printRefusal(form: CheckForm, account: AccountRow): Promise<string | null> {
  const entry = { check_number: null, date: form.date, payee: form.payee.trim(), memo: form.memo, amount_cents: 0 }
  return unprintableText([checkDataOf(entry, checkAccountOf(account, ''))])
}

const STATE_WORDS: Partial<Record<TxStatus, string>> = { queued: 'was added to the print queue', printed: 'was printed' }

/** What became of a check written before a later step failed: read again, for the failure may have come before or after it was marked printed. */
async function writtenText({ id, check_number: checkNumber }: TransactionRow, printNow: boolean, failure: unknown): Promise<string> {
  let status: TxStatus | undefined
  try {
    status = (await getTransaction(id))?.status
  } catch {
    // The failure itself is what the user needs to see.
  }
  const state = (status && STATE_WORDS[status]) ?? 'was written to the register'
  const then = printNow && status === 'queued' ? 'it could not be printed' : 'then this failed'
  return `Check #${checkNumber} ${state}, but ${then}: ${failureText(failure)}`
}

/**
 * Writes a validated check into the register of the form's account (its row
 * as the page holds it) as queued and, when printing now, opens it and marks
 * it printed. A check whose texts cannot be printed, or do not fit their
 * lines, is refused before it takes a number. A failure before the entry
 * exists rejects; after it, the outcome says what state the check is in.
 * What was done before a failure stays done.
 */
export async function submitCheck(typed: CheckForm, account: AccountRow, printNow: boolean): Promise<CheckOutcome> {
  // Read as typed: cleaning makes a pasted tab a blank.
  const typedProblem = entryProblem({ type: 'check', ...typed })
  if (typedProblem !== null) return { written: false, success: '', error: typedProblem }
  const form = { ...typed, payee: cleanText(typed.payee), memo: cleanText(typed.memo) }
  // Printing at once with settings that cannot print would leave the number taken and no check.
  const settings = await loadPaperSettings()
  const refusal = (printNow ? paperProblem(settings) : null) ?? (await printRefusal(form, account)) ?? lineFitProblem(form, settings)
  if (refusal !== null) return { written: false, success: '', error: refusal }
  const contactId = await payeeContact(form)
  const entry = await createTransaction({
    accountId: account.id,
    type: 'check',
    date: form.date,
    payee: form.payee.trim(),
    memo: form.memo,
    category: '',
    amountCents: parseCents(form.amountText)!,
    contactId,
  })
  try {
    const success = printNow ? await printWrittenCheck(account, entry, settings) : 'Added to print queue.'
    return { written: true, success, error: '' }
  } catch (failure) {
    return { written: true, success: '', error: await writtenText(entry, printNow, failure) }
  }
}
