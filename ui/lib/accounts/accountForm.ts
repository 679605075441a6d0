// The accounts page's form: a new account's values, an existing account
// opened for editing, and the checks a submission passes before it is saved.
import type { AccountForm, AccountRow } from './accounts'
import { normalizeWebsite, parseCoHolders, serializeCoHolders, type CoHolder } from '../checks/accountBlock'
import { isValidRoutingNumber } from '../checks/micr'
import { parseCents, plainCents } from '../core/money'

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

const ACCOUNT_NUMBER = /^[0-9-]{4,17}$/

/**
 * Runs the checks in their order and fills the derived fields as it goes
 * (the normalised web address stays in the form even when a later check
 * fails). Returns the first failing check's text, or null when the form may
 * be saved.
 */
export function checkAccountForm(state: AccountFormState): string | null {
  const { form } = state
  if (!form.name || !form.holder_name || !form.bank_name) return 'Name, account holder and bank name are required'
  if (!isValidRoutingNumber(form.routing_number)) return 'Routing number must be 9 digits and pass the ABA checksum'
  if (!form.id || form.accountNumber) {
    if (!ACCOUNT_NUMBER.test(form.accountNumber)) return 'Account number must be 4-17 digits'
    if (form.accountNumber !== state.confirmation) return 'Account numbers do not match'
  }
  if (state.coHolders.some((holder) => holder.name !== '' && holder.name.trim() === ''))
    return 'Each additional account holder needs a name'
  try {
    form.bank_website = normalizeWebsite(form.bank_website)
  } catch (err) {
    return (err as Error).message
  }
  form.co_holders = serializeCoHolders(state.coHolders)
  if (form.print_bank_website === 1 && form.bank_website === '')
    return 'Enter the bank web address, or turn off printing it on checks'
  const cents = parseCents(state.openingBalance)
  if (cents === null) return 'Opening balance is not a valid amount'
  form.opening_balance_cents = cents
  return null
}
