// The accounts page's form: a new account's values, an existing account
// opened for editing, and the checks a submission passes before it is saved.
import { AccountSaveError, type AccountFieldAtFault, type AccountForm, type AccountRow } from './accounts'
import { failureText } from '../core/failure'
import { parseCoHolders, serializeCoHolders, type CoHolder } from './coHolders'
import { isValidRoutingNumber } from './routingNumber'
import { normalizeWebsite } from './website'
import { amountProblem, parseCents, plainCents } from '../core/money'
import { cleanText, directionControlProblem } from '../core/typedText'

/** What the form edits besides the account's own columns. */
export interface AccountFormState {
  form: AccountForm
  confirmation: string
  coHolders: CoHolder[]
  openingBalance: string
}

export function emptyAccountForm(): AccountForm {
  return {
    name: '',
    holder_name: '',
    holder_address1: '',
    holder_address2: '',
    holder_city: '',
    holder_state: '',
    holder_zip: '',
    holder_phone: '',
    bank_name: '',
    bank_address1: '',
    bank_city: '',
    bank_state: '',
    bank_zip: '',
    routing_number: '',
    fractional_routing: '',
    account_type: 'checking',
    next_check_number: 1001,
    opening_balance_cents: 0,
    signature_data_url: null,
    co_holders: '[]',
    bank_website: '',
    print_bank_address: 1,
    print_bank_website: 0,
    is_default: 0,
    is_active: 1,
    accountNumber: '',
  }
}

export function newAccountState(): AccountFormState {
  return { form: emptyAccountForm(), confirmation: '', coHolders: [], openingBalance: '0.00' }
}

/** The row's columns with no number typed, so the stored one is kept. */
export function editAccountState(row: AccountRow): AccountFormState {
  return {
    form: { ...row, accountNumber: '' },
    confirmation: '',
    coHolders: parseCoHolders(row.co_holders),
    openingBalance: plainCents(row.opening_balance_cents),
  }
}

// At least one digit: hyphens alone would print a MICR line with no account.
const ACCOUNT_NUMBER = /^(?=.*[0-9])[0-9-]{4,17}$/

/** Lists and selectors show it whole; the print queue's file name carries it. */
export const MAX_NICKNAME_CHARS = 60

/** The texts that print on a check or name the account, cleaned as typed text is, each with how a message names it. */
const TYPED_FIELDS = [
  ['name', 'The nickname'],
  ['holder_name', "The account holder's name"],
  ['holder_address1', "The account holder's address"],
  ['holder_address2', "The account holder's address"],
  ['holder_city', "The account holder's city"],
  ['holder_state', "The account holder's state"],
  ['holder_zip', "The account holder's ZIP"],
  ['bank_name', 'The bank name'],
  ['bank_address1', "The bank's address"],
  ['bank_city', "The bank's city"],
  ['bank_state', "The bank's state"],
  ['bank_zip', "The bank's ZIP"],
  ['fractional_routing', 'The fractional routing number'],
] as const

type TypedField = (typeof TYPED_FIELDS)[number][0]

/** A field of the form that a problem points at; a co-holder row by its index. */
export type AccountFormField =
  | AccountFieldAtFault
  | TypedField
  | 'bank_website'
  | 'confirmation'
  | 'openingBalance'
  | { coHolder: number }

/** A text for the red box and the first field at fault. */
export interface AccountFormProblem {
  text: string
  field: AccountFormField
}

/**
 * Runs the checks in their order and fills the derived fields as it goes
 * (the normalised web address stays in the form even when a later check
 * fails). Returns the first failing check's text with the field it points
 * at, or null when the form may be saved.
 */
export function checkAccountForm(state: AccountFormState): AccountFormProblem | null {
  const { form } = state
  const problem = (text: string, field: AccountFormField): AccountFormProblem => ({ text, field })
  for (const [field] of TYPED_FIELDS) form[field] = cleanText(form[field])
  state.coHolders = state.coHolders.map((holder) => ({ ...holder, name: cleanText(holder.name) }))
  for (const [field, named] of TYPED_FIELDS) {
    const direction = directionControlProblem(named, form[field])
    if (direction !== null) return problem(direction, field)
  }
  const controlled = state.coHolders.findIndex((holder) => directionControlProblem('', holder.name) !== null)
  if (controlled >= 0)
    return problem(directionControlProblem("An additional account holder's name", state.coHolders[controlled].name)!, { coHolder: controlled })
  const missing = (['name', 'holder_name', 'bank_name'] as const).find((field) => !form[field])
  if (missing) return problem("Account nickname, the account holder's Name and Bank name are required", missing)
  if ([...form.name].length > MAX_NICKNAME_CHARS)
    return problem(`The nickname must be at most ${MAX_NICKNAME_CHARS} characters`, 'name')
  if (!isValidRoutingNumber(form.routing_number))
    return problem('Routing number must be 9 digits and pass the ABA checksum', 'routing_number')
  if (!form.id || form.accountNumber) {
    if (!ACCOUNT_NUMBER.test(form.accountNumber)) return problem('Account number must be 4-17 digits', 'accountNumber')
    if (form.accountNumber !== state.confirmation) return problem('Account numbers do not match', 'confirmation')
  }
  const blank = state.coHolders.findIndex((holder) => holder.name !== '' && holder.name.trim() === '')
  if (blank >= 0) return problem('Each additional account holder needs a name', { coHolder: blank })
  try {
    form.bank_website = normalizeWebsite(form.bank_website)
  } catch (err) {
    return problem((err as Error).message, 'bank_website')
  }
  form.co_holders = serializeCoHolders(state.coHolders)
  if (form.print_bank_website === 1 && form.bank_website === '')
    return problem('Enter the bank web address, or turn off printing it on checks', 'bank_website')
  const cents = parseCents(state.openingBalance)
  if (cents === null) return problem(amountProblem(state.openingBalance) ?? 'Opening balance is not a valid amount', 'openingBalance')
  form.opening_balance_cents = cents
  return null
}

/** The problem of a failed save: its text, and the field it points at when it names one. */
export function saveProblem(failure: unknown): { text: string; field?: AccountFormField } {
  return { text: failureText(failure), field: failure instanceof AccountSaveError ? failure.field : undefined }
}
