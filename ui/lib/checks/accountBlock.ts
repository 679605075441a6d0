// What a check prints from its bank account: the holder block with the
// additional holders, the bank block with its address or web address.

// Only types from the data layer, so the check renderer loads this without the database.
import type { AccountRow } from '../accounts/accounts'
import { cityStateZip } from '../core/money'
import type { TransactionRow } from '../register/register'

export type CoHolderJoiner = 'and' | 'or' | 'and/or'

export interface CoHolder {
  joiner: CoHolderJoiner
  name: string
}

export const COHOLDER_JOINERS: readonly CoHolderJoiner[] = ['and', 'or', 'and/or']
export const MAX_COHOLDERS = 3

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

/** Unreadable stored text counts as no additional holders. */
export function parseCoHolders(text: string | null | undefined): CoHolder[] {
  let parsed: unknown
  try {
    parsed = JSON.parse(text || '[]')
  } catch {
    return []
  }
  if (!Array.isArray(parsed)) return []
  const holders: CoHolder[] = []
  for (const element of parsed) {
    const item = (element ?? {}) as { joiner?: unknown; name?: unknown }
    const name = item.name == null ? '' : String(item.name).trim()
    if (!name) continue
    const joiner = COHOLDER_JOINERS.find((known) => known === item.joiner) ?? 'and'
    holders.push({ joiner, name })
  }
  return holders.slice(0, MAX_COHOLDERS)
}

export function serializeCoHolders(list: CoHolder[]): string {
  const kept = list
    .map((holder) => ({ joiner: holder.joiner, name: holder.name.trim() }))
    .filter((holder) => holder.name !== '')
    .slice(0, MAX_COHOLDERS)
  return JSON.stringify(kept)
}

/** "Ann Lee and Bo Lee or Cy Lee" */
export function holdersText(name: string, list: CoHolder[]): string {
  return [name, ...list.map((holder) => `${holder.joiner} ${holder.name}`)].join(' ')
}

const SCHEME = /^[a-z][a-z0-9+.-]*:/i
const NOT_A_WEB_ADDRESS = 'That does not look like a web address'

/** The canonical form of a typed web address, "" for none. */
export function normalizeWebsite(typed: string): string {
  const text = typed.trim()
  if (!text) return ''
  let url: URL
  try {
    url = new URL(SCHEME.test(text) ? text : `https://${text}`)
  } catch {
    throw new Error(NOT_A_WEB_ADDRESS)
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    throw new Error('Use a web address that starts with http:// or https://')
  }
  if (!url.hostname.includes('.') || /\s/.test(text)) throw new Error(NOT_A_WEB_ADDRESS)
  return url.href.replace(/\/$/, '')
}

/** The address as printed: no scheme, no trailing "/". */
export function websiteDisplay(address: string): string {
  return address.replace(/^https?:\/\//i, '').replace(/\/$/, '')
}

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
