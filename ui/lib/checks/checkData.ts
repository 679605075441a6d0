// One check to draw, from its register entry and its bank account.

import type { AccountRow } from '../accounts/accounts'
import { type AccountBlockRow, type CheckData, type CheckEntryRow, checkAccountOf, checkDataOf } from './accountBlock'
import { decryptField } from '../core/crypto'

export type CheckAccountRow = AccountBlockRow & Pick<AccountRow, 'account_number_enc'>

/** The account's checks, its number opened once for all. Fails when it cannot be opened with this machine's key. */
export async function buildChecksData(entries: readonly CheckEntryRow[], account: CheckAccountRow): Promise<CheckData[]> {
  const block = checkAccountOf(account, await decryptField(account.account_number_enc))
  return entries.map((entry) => checkDataOf(entry, block))
}

export async function buildCheckData(entry: CheckEntryRow, account: CheckAccountRow): Promise<CheckData> {
  const [check] = await buildChecksData([entry], account)
  return check
}
