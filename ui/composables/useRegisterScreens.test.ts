// The register's screens read on demand over the real host core, with a read
// that fails: the rows stay pending, the failure is told, and the screen is
// read when it is next wanted.
import { afterEach, describe, expect, it } from 'vitest'
import { newAccount } from '../test/accountFixtures'
import { eventually } from '../test/eventually'
import { useFileHost } from '../test/fileHost'
import { settle } from '../test/settle'
import { setTransport } from '../lib/core/host'
import { exec } from '../lib/core/repo'
import { SCREEN_ROWS } from '../lib/register/registerScreens'
import { useRegisterScreens } from './useRegisterScreens'

const host = useFileHost()
afterEach(() => setTransport(host().transport))

async function accountOfScreens(screens: number): Promise<number> {
  const account = await newAccount()
  const rows = Array.from({ length: screens * SCREEN_ROWS }, (_, i) => `(${account},'deposit','2024-05-01','Payee ${i}',100,'pending')`)
  await exec(`INSERT INTO transactions(account_id,type,date,payee,amount_cents,status) VALUES ${rows.join(',')}`)
  return account
}

describe('useRegisterScreens', () => {
  it('tells of a screen whose read failed, keeps it pending and reads it when it is wanted again', async () => {
    const account = await accountOfScreens(3)
    const failures: unknown[] = []
    const screens = useRegisterScreens((failure) => failures.push(failure))
    await screens.load(account, '', [], new Set())
    const at = (index: number) => screens.view.value.rows[index]
    expect([at(0).entry?.payee, at(SCREEN_ROWS).entry]).toEqual([`Payee ${3 * SCREEN_ROWS - 1}`, null])

    setTransport(async (command, headers, body) => {
      if (command === 'plugin:sql|select') return { ok: false, contentType: 'text/plain', body: new TextEncoder().encode('database is locked') }
      return host().transport(command, headers, body)
    })
    screens.want([SCREEN_ROWS + 10])
    await eventually(() => expect(failures).toEqual(['database is locked']))
    expect(at(SCREEN_ROWS + 10).entry).toBeNull()

    setTransport(host().transport)
    screens.want([SCREEN_ROWS + 10])
    await eventually(() => expect(at(SCREEN_ROWS + 10).entry?.payee).toBe(`Payee ${2 * SCREEN_ROWS - 11}`))
    expect(failures).toHaveLength(1)
  })

  it('tells nothing of a failed read once a later load is shown', async () => {
    const account = await accountOfScreens(2)
    const failures: unknown[] = []
    const screens = useRegisterScreens((failure) => failures.push(failure))
    await screens.load(account, '', [], new Set())
    let answer: (() => void) | undefined
    setTransport(async (command, headers, body) => {
      if (command !== 'plugin:sql|select' || answer) return host().transport(command, headers, body)
      await new Promise<void>((resolve) => (answer = resolve))
      return { ok: false, contentType: 'text/plain', body: new TextEncoder().encode('database is locked') }
    })
    screens.want([SCREEN_ROWS + 10])
    await eventually(() => expect(answer).toBeDefined())
    await screens.load(account, 'Payee 1', [], new Set())
    answer!()
    await settle()
    expect(screens.view.value.search).toBe('Payee 1')
    expect(failures).toEqual([])
  })
})
