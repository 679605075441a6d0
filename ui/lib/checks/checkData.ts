// One check to draw, from its register entry and its bank account.

import type { AccountRow } from '../accounts/accounts'
import { type AccountBlockRow, type CheckData, type CheckEntryRow, checkAccountOf, checkDataOf } from './accountBlock'
import { decryptField } from '../core/crypto'

export type CheckAccountRow = AccountBlockRow & Pick<AccountRow, 'account_number_enc'>

/** Fails when the stored account number cannot be opened with this machine's key. */
export async function buildCheckData(entry: CheckEntryRow, account: CheckAccountRow): Promise<CheckData> {
  const accountNumber = await decryptField(account.account_number_enc)
  return checkDataOf(entry, checkAccountOf(account, accountNumber))
}
