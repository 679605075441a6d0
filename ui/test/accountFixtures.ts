// Small builders for bank accounts and register entries in tests that run
// against the real host core.
import type { AccountForm } from '../lib/accounts/accounts'
import { saveAccount } from '../lib/accounts/accounts'
import { emptyAccountForm } from '../lib/accounts/accountForm'
import { encryptField } from '../lib/core/crypto'
import { exec } from '../lib/core/repo'

let serial = 0

/** A valid routing number (passes the ABA checksum). */
export const ROUTING = '011000015'

/** A form for a new account whose number no other test uses. */
export function accountForm(overrides: Partial<AccountForm> = {}): AccountForm {
  serial += 1
  return {
    ...emptyAccountForm(),
    name: `Account ${serial}`,
    holder_name: 'Ada Holder',
    holder_address1: '1 Main St',
    holder_city: 'Springfield',
    holder_state: 'IL',
    holder_zip: '62701',
    holder_phone: '(217) 555-0100',
    bank_name: 'First Bank',
    bank_address1: '2 Bank Rd',
    bank_city: 'Springfield',
    bank_state: 'IL',
    bank_zip: '62702',
    routing_number: ROUTING,
    accountNumber: `7${String(serial).padStart(5, '0')}-${serial % 10}93`,
    ...overrides,
  }
}

export async function newAccount(overrides: Partial<AccountForm> = {}): Promise<number> {
  return saveAccount(accountForm(overrides))
}

/** An account as it stood before fingerprints existed: sealed number, no fingerprint. */
export async function oldAccount(name: string, accountNumber: string, routing = ROUTING): Promise<number> {
  const { lastInsertId } = await exec(
    'INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) VALUES($1,$2,$3,$4,$5,$6)',
    [name, 'Old Holder', 'Old Bank', routing, await encryptField(accountNumber), accountNumber.slice(-4)],
  )
  return lastInsertId
}
