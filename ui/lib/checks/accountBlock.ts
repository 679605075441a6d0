// What a check prints from its bank account: the holder block with the
// additional holders, the bank block with its address or web address.

// Only types from the data layer, so the check renderer loads this without the database.
import type { AccountRow } from '../accounts/accounts'
import { parseCoHolders, type CoHolder } from '../accounts/coHolders'
import { websiteDisplay } from '../accounts/website'
import { cityStateZip } from '../core/address'
import type { TransactionRow } from '../register/register'

export interface CheckAccount {
  holderName: string
  coHolders: CoHolder[]
  holderLines: string[]
  holderPhone: string
  bankName: string
  bankLines: string[]
  bankWebsite: string
  routing: string
  /** In clear, only ever in memory. */
  accountNumber: string
  fractionalRouting: string
  signatureDataUrl: string | null
}

export interface CheckData {
  checkNumber: number
  /** "yyyy-mm-dd" */
  date: string
  payee: string
  memo: string
  amountCents: number
  isVoid: boolean
  account: CheckAccount
}

/** The `accounts` columns a check reads. */
export type AccountBlockRow = Pick<
  AccountRow,
  | 'holder_name'
  | 'holder_address1'
  | 'holder_address2'
  | 'holder_city'
  | 'holder_state'
  | 'holder_zip'
  | 'holder_phone'
  | 'bank_name'
  | 'bank_address1'
  | 'bank_city'
  | 'bank_state'
  | 'bank_zip'
  | 'routing_number'
  | 'fractional_routing'
  | 'signature_data_url'
  | 'co_holders'
  | 'bank_website'
  | 'print_bank_address'
  | 'print_bank_website'
>

/** The `transactions` columns a check reads. */
export type CheckEntryRow = Pick<TransactionRow, 'check_number' | 'date' | 'payee' | 'memo' | 'amount_cents'>

function present(lines: Array<string | null | undefined>): string[] {
  return lines.filter((line): line is string => line != null && line !== '')
}

function bankAddressLines(account: AccountBlockRow): string[] {
  return present([account.bank_address1, cityStateZip(account.bank_city, account.bank_state, account.bank_zip)])
}

export function bankBlockLines(account: AccountBlockRow): string[] {
  const lines = account.print_bank_address ? bankAddressLines(account) : []
  const website = (account.bank_website ?? '').trim()
  if (lines.length === 0 && account.print_bank_website && website) return [websiteDisplay(website)]
  return lines
}

/** The web address printed beside the first bank line, when both are printed. */
export function bankBlockWebsite(account: AccountBlockRow): string {
  if (!account.print_bank_address || !account.print_bank_website) return ''
  if (bankAddressLines(account).length === 0) return ''
  return websiteDisplay((account.bank_website ?? '').trim())
}

/** The account block, given the account number already opened. */
export function checkAccountOf(account: AccountBlockRow, accountNumber: string): CheckAccount {
  return {
    holderName: account.holder_name,
    coHolders: parseCoHolders(account.co_holders),
    holderLines: present([
      account.holder_address1,
      account.holder_address2,
      cityStateZip(account.holder_city, account.holder_state, account.holder_zip),
    ]),
    holderPhone: account.holder_phone,
    bankName: account.bank_name,
    bankLines: bankBlockLines(account),
    bankWebsite: bankBlockWebsite(account),
    routing: account.routing_number,
    accountNumber,
    fractionalRouting: account.fractional_routing,
    signatureDataUrl: account.signature_data_url,
  }
}

export function checkDataOf(entry: CheckEntryRow, account: CheckAccount): CheckData {
  return {
    checkNumber: entry.check_number ?? 0,
    date: entry.date,
    payee: entry.payee,
    memo: entry.memo,
    amountCents: entry.amount_cents,
    isVoid: false,
    account,
  }
}
