// @vitest-environment happy-dom
// The receipts page over the real host core.
import { readFileSync } from 'node:fs'
import type { VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { invoke } from '../lib/core/host'
import { lenderDefaults, saveLenderSettings } from '../lib/loans/lender'
import { addDays, addMonths, loanSnapshot } from '../lib/loans/loan'
import { loadLoanBundle } from '../lib/loans/loanBundle'
import { receiptLines } from '../lib/loans/receipt'
import { formatCents, formatMoney } from '../lib/core/money'
import { addLoanEvent, listLoanEvents, saveLoan, setLoanStatus } from '../lib/loans/loanRepo'
import { addEscrowEvent, saveEscrowSettings } from '../lib/loans/escrowRepo'
import { today } from '../lib/core/today'
import { exec } from '../lib/core/repo'
import { useFileHost } from '../test/fileHost'
import { loanInput } from '../test/loanData'
import { mountPage, waitFor, type MountedPage } from '../test/mountPage'
import { settle } from '../test/settle'
import { extractText } from '../test/readPdf'
import ReceiptsPage from './ReceiptsPage.vue'

useFileHost()
let mounted: MountedPage | undefined

beforeEach(async () => {
  await exec('DELETE FROM loans')
  await saveLenderSettings({ ...lenderDefaults(), name: 'Pat Lender' })
})
afterEach(() => {
  mounted?.page.unmount()
  mounted = undefined
  document.body.innerHTML = ''
})

async function openPage(address = '/loans/receipts'): Promise<VueWrapper> {
  mounted = await mountPage(ReceiptsPage, '/loans/receipts', address)
  await settle()
  return mounted.page
}

const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)!
const rows = (w: VueWrapper, table: string) =>
  w.findAll(`[data-test="${table}"] tbody tr`).map((tr) => tr.findAll('td').map((td) => td.text()))
const footer = (w: VueWrapper) => w.findAll('[data-test="range"] tfoot td').map((td) => td.text())

async function newPdf(before: number): Promise<string> {
  const opened = await waitFor(async () => {
    const paths = await invoke<string[]>('test:opened')
    return paths.length > before && paths
  }, 'the PDF')
  return opened.at(-1)!
}
const openedCount = async () => (await invoke<string[]>('test:opened')).length

describe('ReceiptsPage', () => {
  it('chooses the only loan by itself and lists its 30 latest receipts, newest first, a future one included', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Avery', term_months: 60, payment_cents: 19_333 }))
    for (let i = 0; i < 34; i++)
      await addLoanEvent(id, { date: addMonths('2024-02-15', i), type: 'payment', amountCents: 19_333, memo: i === 33 ? 'last one' : '' })
    const future = addDays(today(), 30)
    await addLoanEvent(id, { date: future, type: 'extra_principal', amountCents: 5_000, memo: 'ahead' })
    const w = await openPage()
    expect(w.get<HTMLSelectElement>('#receipts-loan').element.value).toBe(String(id))
    expect(w.get('h2').text()).toBe('Payments received from Avery')
    const latest = rows(w, 'latest')
    expect(latest).toHaveLength(30)
    expect(latest[0][0]).toBe(future)
    expect(latest[0][1]).toBe('Extra principal — ahead')
    expect(latest[1][0]).toBe(addMonths('2024-02-15', 33))
    expect(latest[1][1]).toBe('Payment — last one')
    expect(latest[29][0]).toBe(addMonths('2024-02-15', 5))
    expect(latest[0][6]).toBe('Print receipt')
  })

  it('asks for a loan when there are several and none is in the address', async () => {
    await saveLoan(loanInput({ borrower_name: 'Avery' }))
    const closed = await saveLoan(loanInput({ borrower_name: 'Blake' }))
    await setLoanStatus(closed, 'closed')
    const w = await openPage()
    expect(w.text()).toContain('Choose a loan to see its receipts.')
    expect(w.findAll('#receipts-loan option').map((o) => o.text())).toEqual([
      'Choose a borrower…',
      `Avery — L-${String(closed - 1).padStart(4, '0')}`,
      `Blake — L-${String(closed).padStart(4, '0')}`,
    ])
    await w.get('#receipts-loan').setValue(String(closed))
    await waitFor(() => w.find('h2').exists(), 'the closed loan')
    expect(rows(w, 'latest')).toEqual([['No payments received yet']])
  })

  it('lists a range with totals, escrow columns only with escrow, and an empty range when From is after Through', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    await saveEscrowSettings(id, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15' })
    await addLoanEvent(id, { date: '2024-02-15', type: 'payment', amountCents: 86_066, memo: '', escrowCents: 25_000 })
    await addLoanEvent(id, { date: '2024-03-15', type: 'payment', amountCents: 86_066, memo: 'check 12', escrowCents: 25_000 })
    await addEscrowEvent(id, { date: '2024-03-20', type: 'deposit', amountCents: 10_000, memo: 'shortage' }, await listLoanEvents(id))
    const w = await openPage(`/loans/receipts?loan=${id}`)
    await button(w, 'Payments over time').trigger('click')
    await w.get('#receipts-from').setValue('2024-01-01')
    await w.get('#receipts-through').setValue('2024-03-31')
    expect(w.findAll('[data-test="range"] th').map((th) => th.text())).toContain('To escrow')
    const range = rows(w, 'range')
    expect(range.map((r) => r.slice(0, 2))).toEqual([
      ['2024-02-15', 'Payment'],
      ['2024-03-15', 'Payment — check 12'],
      ['2024-03-20', 'Escrow deposit'],
    ])
    expect(footer(w).slice(0, 2)).toEqual(['Totals (3)', '$2,321.32'])
    await w.get('#receipts-from').setValue('2024-04-01')
    expect(rows(w, 'range')).toEqual([['No payments received between these dates']])
    expect(footer(w)).toEqual(['Totals (0)', '$0.00', '$0.00', '$0.00', '$0.00', ''])
    expect(w.get('[data-test="range-problem"]').text()).toBe(
      'The range starts on 2024-04-01, after its end 2024-03-31: choose a From date on or before the Through date',
    )
  })

  it('prints no payments received for a range that runs backwards or ends before the loan was made', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    await addLoanEvent(id, { date: '2024-02-15', type: 'payment', amountCents: 86_066, memo: '' })
    const w = await openPage(`/loans/receipts?loan=${id}`)
    await button(w, 'Payments over time').trigger('click')
    const before = await openedCount()
    for (const [from, through, text] of [
      ['2024-06-01', '2024-05-01', 'The range starts on 2024-06-01, after its end 2024-05-01: choose a From date on or before the Through date'],
      ['2023-01-01', '2023-12-31', 'The loan was made on 2024-01-15, after the range ends: choose a Through date on or after it'],
    ]) {
      await w.get('#receipts-through').setValue(through)
      await w.get('#receipts-from').setValue(from)
      await settle()
      expect(w.get('[data-test="range-problem"]').text()).toBe(text)
      expect(rows(w, 'range')).toEqual([['No payments received between these dates']])
      await button(w, 'Print payments received').trigger('click')
      await settle()
      expect(w.get('[role="alert"]').text()).toBe(text)
      expect(w.find('[data-test="range-problem"]').exists()).toBe(false)
    }
    expect(await openedCount()).toBe(before)
    await w.get('#receipts-from').setValue('2023-01-01')
    await w.get('#receipts-through').setValue('2024-03-31')
    expect(rows(w, 'range').map((r) => r[0])).toEqual(['2024-02-15'])
  })

  it('lists two payments of one day in the order they were recorded, also where their ids gain a digit', async () => {
    const filler = await saveLoan(loanInput({ borrower_name: 'Filler' }))
    // Entries until the next two ids differ in length, as 9 and 10 or 99 and 100 do.
    let last = await addLoanEvent(filler, { date: '2024-02-15', type: 'payment', amountCents: 100, memo: '' })
    while (String(last + 1).length === String(last + 2).length)
      last = await addLoanEvent(filler, { date: '2024-02-15', type: 'payment', amountCents: 100, memo: '' })
    const id = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    const first = await addLoanEvent(id, { date: '2024-02-20', type: 'payment', amountCents: 86_066, memo: 'first' })
    const second = await addLoanEvent(id, { date: '2024-02-20', type: 'payment', amountCents: 46_066, memo: 'second' })
    expect(String(second).length).toBe(String(first).length + 1)
    const w = await openPage(`/loans/receipts?loan=${id}`)
    await button(w, 'Payments over time').trigger('click')
    await w.get('#receipts-from').setValue('2024-01-01')
    await w.get('#receipts-through').setValue('2024-03-31')
    // 50.00 and 8.33 of interest first, then principal: the balance runs down.
    expect(rows(w, 'range').map((r) => [r[1], r.at(-1)])).toEqual([
      ['Payment — first', '$9,197.67'],
      ['Payment — second', '$8,737.01'],
    ])
    await button(w, 'Receipt for one payment').trigger('click')
    expect(rows(w, 'latest').map((r) => r[1])).toEqual(['Payment — second', 'Payment — first'])
  })

  it('prints a receipt under its key and the payments received under the loan and range', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    await addLoanEvent(id, { date: '2024-02-15', type: 'payment', amountCents: 86_066, memo: '' })
    const [payment] = await listLoanEvents(id)
    const w = await openPage()
    const before = await openedCount()
    await button(w, 'Print receipt').trigger('click')
    expect(await newPdf(before)).toMatch(new RegExp(`/receipt-p${payment.id}-\\d+\\.pdf$`))
    await settle()
    expect(w.get('[role="status"]').text()).toBe('Opened in your PDF viewer. Print at actual size (100%, no fit to page).')
    await button(w, 'Payments over time').trigger('click')
    await w.get('#receipts-from').setValue('2024-01-01')
    await w.get('#receipts-through').setValue('2024-12-31')
    const count = await openedCount()
    await button(w, 'Print payments received').trigger('click')
    const path = await newPdf(count)
    const number = `L-${String(id).padStart(4, '0')}`
    expect(path).toMatch(new RegExp(`/payments-received-${number}-2024-01-01-2024-12-31-\\d+\\.pdf$`))
    expect((await extractText(new Uint8Array(readFileSync(path))))[0]).toContain('Pat Lender')
    await settle()
    expect(w.get('[role="status"]').text()).toBe('Opened in your PDF viewer. Print at actual size (100%, no fit to page).')
  })

  it('shows a payment that a back-dated one turned into an overpayment as its own share, on screen and in print', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    await addLoanEvent(id, { date: '2024-02-15', type: 'payment', amountCents: 86_066, memo: '' })
    const payoff = loanSnapshot((await loadLoanBundle(id))!, '2024-03-15').state.payoffCents
    await addLoanEvent(id, { date: '2024-03-15', type: 'payment', amountCents: payoff, memo: 'payoff' })
    // Found later: it lowers what the payoff had to pay.
    await addLoanEvent(id, { date: '2024-02-20', type: 'payment', amountCents: 66_921, memo: 'found' })
    const over = receiptLines((await loadLoanBundle(id))!.terms, await listLoanEvents(id), [], '9999-12-31').at(-1)!
    expect(over.overpaidCents).toBeGreaterThan(66_000)
    expect(over.toInterestCents + over.toPrincipalCents + over.overpaidCents).toBe(over.totalCents)
    const money = (cents: number) => formatMoney(cents)

    const w = await openPage(`/loans/receipts?loan=${id}`)
    expect(rows(w, 'latest')[0][1]).toBe(`Payment (overpaid ${formatCents(over.overpaidCents)}) — payoff`)
    const before = await openedCount()
    await button(w, 'Print receipt').trigger('click')
    const receipt = (await extractText(new Uint8Array(readFileSync(await newPdf(before)))))[0]
    const after = (label: string) => receipt[receipt.indexOf(label) + 2]
    expect(after('Overpaid, to be refunded')).toBe(money(over.overpaidCents))
    expect(after('Total received')).toBe(money(over.totalCents))

    await button(w, 'Payments over time').trigger('click')
    await w.get('#receipts-from').setValue('2024-01-01')
    await w.get('#receipts-through').setValue('2024-12-31')
    const totals = footer(w)
    const overpaidRow = totals.slice(5)
    expect(overpaidRow).toEqual(['Of it overpaid, to be refunded', money(over.overpaidCents), ''])
    const cents = (text: string) => Math.round(Number(text.replace(/[$,]/g, '')) * 100)
    // The shares and the overpayment make up the total received.
    expect(cents(totals[2]) + cents(totals[3]) + cents(overpaidRow[1])).toBe(cents(totals[1]))
    const count = await openedCount()
    await button(w, 'Print payments received').trigger('click')
    const list = (await extractText(new Uint8Array(readFileSync(await newPdf(count)))))[0]
    expect(list[list.indexOf('OVERPAID, TO BE REFUNDED') + 2]).toBe(formatCents(over.overpaidCents))
  })

  it('prints nothing without a lender name', async () => {
    await saveLenderSettings(lenderDefaults())
    await addLoanEvent(await saveLoan(loanInput()), { date: '2024-02-15', type: 'payment', amountCents: 86_066, memo: '' })
    const w = await openPage()
    const before = await openedCount()
    await button(w, 'Print receipt').trigger('click')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Set your name under "From" first')
    expect(await openedCount()).toBe(before)
  })
})

describe('ReceiptsPage: a new visit and the dates it prints', () => {
  it("starts afresh when only the query changes: a loan's link, then the tab", async () => {
    const a = await saveLoan(loanInput({ borrower_name: 'Avery' }))
    await saveLoan(loanInput({ borrower_name: 'Blake' }))
    const w = await openPage(`/loans/receipts?loan=${a}`)
    await button(w, 'Payments over time').trigger('click')
    await w.get('#receipts-from').setValue('2024-01-01')
    await settle()
    await mounted!.router.push('/loans/receipts')
    await settle()
    expect(w.get<HTMLSelectElement>('#receipts-loan').element.value).toBe('0')
    expect(w.text()).toContain('Choose a loan to see its receipts.')
    expect(button(w, 'Receipt for one payment').attributes('aria-pressed')).toBe('true')
    await mounted!.router.push(`/loans/receipts?loan=${a}`)
    await settle()
    await button(w, 'Payments over time').trigger('click')
    expect(w.get<HTMLInputElement>('#receipts-from').element.value).toBe(`${today().slice(0, 4)}-01-01`)
  })

  it.each([
    ['#receipts-from', 'Enter the From date'],
    ['#receipts-through', 'Enter the Through date'],
  ])('prints no list with %s emptied, and says so', async (input, message) => {
    await saveLoan(loanInput({ borrower_name: 'Avery' }))
    const w = await openPage()
    await button(w, 'Payments over time').trigger('click')
    const before = await openedCount()
    await w.get(input).setValue('')
    await settle()
    await button(w, 'Print payments received').trigger('click')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe(message)
    expect(await openedCount()).toBe(before)
  })
})
