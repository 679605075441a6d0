// @vitest-environment happy-dom
// The print queue page over the real host core.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { useFileHost } from '../test/fileHost'
import { settle } from '../test/settle'
import { waitFor } from '../test/mountPage'
import { newAccount } from '../test/accountFixtures'
import { createTransaction, listTransactions } from '../lib/register/register'
import { invoke } from '../lib/core/host'
import { exec, query } from '../lib/core/repo'
import QueuePage from './QueuePage.vue'

useFileHost()

let page: VueWrapper | undefined
afterEach(async () => {
  page?.unmount()
  page = undefined
  await exec('DELETE FROM transactions')
})

async function openPage() {
  page = mount(QueuePage, { attachTo: document.body })
  await settle()
  return page
}

const rows = (w: VueWrapper) => w.findAll('tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)!
const check = (accountId: number, payee: string, amountCents: number) =>
  createTransaction({ accountId, type: 'check', date: '2026-03-05', payee, memo: 'm', category: '', amountCents })

describe('QueuePage', () => {
  it('shows an empty queue with "Print all" disabled', async () => {
    const w = await openPage()
    expect(w.get('h1').text()).toBe('Print Queue')
    expect(w.text()).toContain('Queue is empty')
    expect(button(w, 'Print all').attributes('disabled')).toBeDefined()
  })

  it('lists the queued checks by number with their account, and "Remove" sends one back to pending at once', async () => {
    const house = await newAccount({ name: 'House', next_check_number: 700 })
    const shop = await newAccount({ name: 'Shop', next_check_number: 650 })
    await check(house, 'Gas Co', 4210)
    const { id: removed } = await check(shop, 'Paint', 123456)
    await check(house, 'Water', 99)
    const w = await openPage()
    expect(w.findAll('th').map((th) => th.text())).toEqual(['Check #', 'Account', 'Payee', 'Memo', 'Amount', ''])
    expect(rows(w)).toEqual([
      ['650', 'Shop', 'Paint', 'm', '$1,234.56', 'Remove'],
      ['700', 'House', 'Gas Co', 'm', '$42.10', 'Remove'],
      ['701', 'House', 'Water', 'm', '$0.99', 'Remove'],
    ])
    await w.findAll('tbody button')[0].trigger('click')
    await settle()
    expect(rows(w).map((r) => r[0])).toEqual(['700', '701'])
    const entry = (await listTransactions()).find((row) => row.id === removed)!
    expect(entry).toMatchObject({ status: 'pending', check_number: 650, amount_cents: 123456 })
  })

  it('shows a failing run in the red box and keeps the list as it was', async () => {
    const long = await newAccount({ accountNumber: '12345678901234567890' })
    await check(long, 'Too long', 100)
    const w = await openPage()
    await button(w, 'Print all').trigger('click')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Account number too long for the MICR on-us field')
    expect(w.find('[role="status"]').exists()).toBe(false)
    expect(rows(w).map((r) => r[2])).toEqual(['Too long'])
    expect(button(w, 'Print all').attributes('disabled')).toBeUndefined()
  })

  it('prints only what is still queued at the next "Print all" after a failed account, and lists what is left', async () => {
    const good = await newAccount({ name: 'Good', next_check_number: 100 })
    const long = await newAccount({ name: 'Long', next_check_number: 200, accountNumber: '98765432109876543210' })
    const { id: printedOnce } = await check(good, 'Printed once', 100)
    await check(long, 'Too long', 100)
    const openedBefore = (await invoke<string[]>('test:opened')).length
    const w = await openPage()
    for (let run = 0; run < 2; run++) {
      await button(w, 'Print all').trigger('click')
      await waitFor(() => w.find('[role="alert"]').exists() && button(w, 'Print all').attributes('disabled') === undefined)
      expect(rows(w).map((r) => r[2])).toEqual(['Too long'])
    }
    expect((await invoke<string[]>('test:opened')).length - openedBefore).toBe(1)
    expect(await query("SELECT action FROM audit_log WHERE tx_id=$1 AND action LIKE 'check_%printed'", [printedOnce])).toEqual([
      { action: 'check_printed' },
    ])
  })
})
