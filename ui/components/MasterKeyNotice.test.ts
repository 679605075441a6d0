// @vitest-environment happy-dom
// The notice over the real host core: nothing while the key opens the numbers,
// the plain reason when it is missing or another one.
import { afterEach, describe, expect, it } from 'vitest'
import { accountForm } from '../test/accountFixtures'
import { freshRun, stopRuns } from '../test/freshRun'
import { makeTestHome } from '../test/testHost'

afterEach(stopRuns)

const KEY = '0123456789abcdef'.repeat(4)
const MASTER = 'account-number-master-key'

/** The notice as a run over `home` with the store holding `credentials` shows it; '' for none. */
async function noticeOf(home: string, credentials: Record<string, string>): Promise<string> {
  const run = await freshRun(home, credentials)
  // Imported after the run's fresh modules, so the key is asked of this run's host and waited for.
  const [{ mount }, { default: MasterKeyNotice }, { saveAccount }, { settle }] = await Promise.all([
    import('@vue/test-utils'),
    import('./MasterKeyNotice.vue'),
    import('../lib/accounts/accounts'),
    import('../test/settle'),
  ])
  if (credentials[MASTER] === KEY) await saveAccount(accountForm({ accountNumber: '4455-0192-77' }))
  const notice = mount(MasterKeyNotice)
  await settle()
  const text = notice.find('[data-master-key]').exists() ? notice.get('[data-master-key]').text() : ''
  notice.unmount()
  await run.host.end()
  return text
}

describe('MasterKeyNotice', () => {
  it('says nothing while the key opens the numbers, and names a missing or another key', async () => {
    const home = makeTestHome()
    expect(await noticeOf(home, { [MASTER]: KEY })).toBe('')
    const { MASTER_KEY_MESSAGES } = await import('../lib/accounts/masterKey')
    expect(await noticeOf(home, {})).toBe(MASTER_KEY_MESSAGES.missing)
    expect(await noticeOf(home, { [MASTER]: 'fedcba9876543210'.repeat(4) })).toBe(MASTER_KEY_MESSAGES.mismatch)
    expect(MASTER_KEY_MESSAGES.missing).toContain('Restoring a backup made on this computer')
  }, 120_000)
})
