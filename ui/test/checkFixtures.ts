// Ann Lee's account at First Prairie Bank and her check 1042 to Acme Plumbing,
// for tests and benchmarks of what a check prints.
import type { AccountBlockRow, CheckAccount, CheckData } from '../lib/checks/accountBlock'

/** The account as its `accounts` columns hold it. */
export function accountBlockRow(overrides: Partial<AccountBlockRow> = {}): AccountBlockRow {
  return {
    holder_name: 'Ann Lee',
    holder_address1: '12 Elm St',
    holder_address2: '',
    holder_city: 'Springfield',
    holder_state: 'IL',
    holder_zip: '62701',
    holder_phone: '(217) 555-0100',
    bank_name: 'First Prairie Bank',
    bank_address1: '1 Main St',
    bank_city: 'Springfield',
    bank_state: 'IL',
    bank_zip: '62702',
    routing_number: '123456780',
    fractional_routing: '70-2345/719',
    signature_data_url: null,
    co_holders: '[]',
    bank_website: 'https://firstprairie.example',
    print_bank_address: 1,
    print_bank_website: 0,
    ...overrides,
  }
}

/** The account block as a check prints it, the account number opened. */
export function checkAccount(overrides: Partial<CheckAccount> = {}): CheckAccount {
  return {
    holderName: 'Ann Lee',
    coHolders: [],
    holderLines: ['12 Elm St', 'Springfield, IL 62701'],
    holderPhone: '(217) 555-0100',
    bankName: 'First Prairie Bank',
    bankLines: ['1 Main St', 'Springfield, IL 62702'],
    bankWebsite: '',
    routing: '123456780',
    accountNumber: '12-345 67',
    fractionalRouting: '70-2345/719',
    signatureDataUrl: null,
    ...overrides,
  }
}

export function checkData(overrides: Partial<CheckData> = {}, accountOverrides: Partial<CheckAccount> = {}): CheckData {
  return {
    checkNumber: 1042,
    date: '2026-03-05',
    payee: 'Acme Plumbing',
    memo: 'Invoice 77',
    amountCents: 123456,
    isVoid: false,
    account: checkAccount(accountOverrides),
    ...overrides,
  }
}
