// The void test page that lines the printer up with the check stock. It
// carries a real account block and MICR line and touches nothing in the register.

import { getAccount, listAccounts } from '../accounts/accounts'
import { buildCheckData } from './checkData'
import { ON_US_SYMBOL_POSITION, positionRight } from './micr'
import { paperProblem, type PaperSettings } from './paper'
import { savePaperSettings } from './paperStore'
import { OPENED_IN_VIEWER } from '../core/output'
import { openChecks, withWarnings } from './printing'
import { testCheckData } from './renderCheck'

export const NO_ACCOUNT_FOR_TEST = 'Add a bank account before printing a test check.'

/** Where a lined-up printer puts the MICR line, as a ruler finds it on the printed page. */
export function testPageText(settings: PaperSettings): string {
  return (
    `${OPENED_IN_VIEWER} On each printed check the MICR characters stand on a line ${settings.micrBaseline} in above ` +
    `its bottom edge and the on-us symbol after the account number ends ${positionRight(ON_US_SYMBOL_POSITION)} in ` +
    'from its right edge; set Offset X and Offset Y until they do.'
  )
}

export const MICR_FALLBACK_USED = 'MICR font missing - fallback font used.'

export type TestCheckOutcome = { ok: true; text: string } | { ok: false; text: string }

const PLACEHOLDER_ENTRY = { check_number: 1001, date: '', payee: '', memo: '', amount_cents: 0 }

/**
 * Saves the settings first, so the test always shows what is stored; settings
 * that cannot print a readable check are neither saved nor printed. A failing
 * step rejects.
 */
export async function printTestCheck(settings: PaperSettings): Promise<TestCheckOutcome> {
  const problem = paperProblem(settings)
  if (problem !== null) return { ok: false, text: problem }
  await savePaperSettings(settings)
  const accounts = await listAccounts()
  const chosen = accounts.find((account) => account.is_default) ?? accounts[0]
  const account = chosen && (await getAccount(chosen.id))
  if (!account) return { ok: false, text: NO_ACCOUNT_FOR_TEST }
  const { account: block } = await buildCheckData(PLACEHOLDER_ENTRY, account)
  const copies = Array.from({ length: settings.checksPerPage === 3 ? 3 : 1 }, (_, k) => ({
    ...testCheckData(block),
    checkNumber: 1001 + k,
  }))
  const { micrLoaded, warnings } = await openChecks(copies, settings, 'test-check')
  const text = micrLoaded ? testPageText(settings) : `${testPageText(settings)} ${MICR_FALLBACK_USED}`
  return { ok: true, text: withWarnings(text, warnings) }
}
