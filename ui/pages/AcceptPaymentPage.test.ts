// @vitest-environment happy-dom
// The accept-payment page over the real host core and its database.
import type { VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { readFileSync } from 'node:fs'
import { mountPage, waitFor } from '../test/mountPage'
import { extractText } from '../test/readPdf'
import { settle } from '../test/settle'
import { useFileHost } from '../test/fileHost'
import { auditAfter, auditMark } from '../test/audit'
import { count, loanInput } from '../test/loanData'
import { invoke } from '../lib/core/host'
import { saveLenderSettings, lenderDefaults } from '../lib/loans/lender'
import { loadLoanBundle } from '../lib/loans/loanBundle'
import { addLoanEvent, listEscrowEvents, listLoanEvents, saveEscrowSettings, saveLoan, setLoanStatus } from '../lib/loans/loanRepo'
import { addDays } from '../lib/loans/loan'
import { setTransport } from '../lib/core/host'
import { today } from '../lib/core/money'
import { holdAnswer } from '../test/holdAnswer'
import { exec } from '../lib/core/repo'
import AcceptPaymentPage from './AcceptPaymentPage.vue'

// Every load goes to the real host; a test may hold one back.
vi.mock('../lib/loans/loanBundle', async (original) => {
  const real = await original<typeof import('../lib/loans/loanBundle')>()
  return { loadLoanBundle: vi.fn(real.loadLoanBundle) }
})

const host = useFileHost()

let page: VueWrapper | undefined
beforeEach(async () => {
  await exec('DELETE FROM loans')
  await exec("DELETE FROM settings WHERE key='lender'")
})
afterEach(() => {
  setTransport(host().transport)
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
})

/** The worked loan: 10,000.00 at 6 % from 2024-01-15, 860.66 from 2024-02-15; escrow 250.00 a month when asked. */
async function addLoan(name: string, withEscrow = false): Promise<number> {
  const id = await saveLoan(loanInput({ borrower_name: name }))
  if (withEscrow) await saveEscrowSettings(id, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15' })
  return id
}

async function openPage(address = '/loans/payment'): Promise<VueWrapper> {
  page = (await mountPage(AcceptPaymentPage, '/loans/payment', address)).page
  await settle()
  return page
}

const field = (w: VueWrapper, label: string) => {
  const id = w.findAll('label').find((l) => l.text() === label)!.attributes('for')
  return w.get(`#${CSS.escape(id!)}`)
}
const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text().startsWith(label))!
const valueOf = (w: VueWrapper, label: string) => (field(w, label).element as HTMLInputElement).value
const alertText = (w: VueWrapper) => w.find('[role="alert"]').text()
const resultCard = (w: VueWrapper) => w.get('[data-result]').text()

async function record(w: VueWrapper) {
  await w.get('form').trigger('submit')
  await settle()
}

async function rows(loanId: number) {
  return { events: await count('loan_events', loanId), escrow: await count('escrow_events', loanId) }
}

describe('AcceptPaymentPage: opening', () => {
  it('chooses the one active loan at once', async () => {
    const id = await addLoan('Dana Whitfield')
    const w = await openPage()
    expect((field(w, 'Loan').element as HTMLSelectElement).value).toBe(String(id))
    expect(w.text()).toContain('Principal')
    expect(w.findAll('#' + CSS.escape(field(w, 'Loan').attributes('id')!) + ' option').map((o) => o.text())).toEqual([
      'Choose a borrower…',
      `Dana Whitfield — L-${String(id).padStart(4, '0')}`,
    ])
  })

  it('chooses nothing among two, and shows only the select', async () => {
    await addLoan('Ann')
    await addLoan('Bob')
    const w = await openPage()
    expect((field(w, 'Loan').element as HTMLSelectElement).value).toBe('0')
    expect(w.findAll('label').map((l) => l.text())).not.toContain('Date received')
    expect(button(w, 'Record')).toBeUndefined()
  })

  it('loads a closed loan named in the address, though the select offers it not', async () => {
    await addLoan('Ann')
    const closed = await addLoan('Carl')
    await setLoanStatus(closed, 'closed')
    const w = await openPage(`/loans/payment?loan=${closed}`)
    expect(w.findAll('option').map((o) => o.text())).not.toContain(expect.stringContaining('Carl'))
    expect(button(w, 'Record')).toBeDefined()
    expect(w.text()).toContain('Principal$10,000.00')
  })

  it('shows the loan chosen last when an earlier load answers after it', async () => {
    const first = await addLoan('Ann')
    const second = await addLoan('Bob', true)
    const w = await openPage()
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    const real = vi.mocked(loadLoanBundle).getMockImplementation()!
    vi.mocked(loadLoanBundle).mockImplementationOnce(async (id) => {
      const bundle = await real(id)
      await held
      return bundle
    })
    await field(w, 'Loan').setValue(String(first))
    await field(w, 'Loan').setValue(String(second))
    await settle()
    release()
    await settle()
    // Only the escrow loan has the escrow field.
    expect(w.findAll('label').map((l) => l.text())).toContain('Escrow')
  })
})

describe('AcceptPaymentPage: recording', () => {
  it('records the scheduled payment with its escrow part: one row and its audit row', async () => {
    const id = await addLoan('Dana Whitfield', true)
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-02-15')
    await button(w, 'Fill scheduled payment').trigger('click')
    expect([valueOf(w, 'Principal & interest'), valueOf(w, 'Escrow')]).toEqual(['860.66', '250.00'])
    expect(button(w, 'Record').text()).toBe('Record $1,110.66')
    const applied = w.get('aside').text()
    expect(applied).toContain('To interest$50.00')
    expect(applied).toContain('To principal$810.66')
    expect(applied).toContain('To escrow$250.00')
    expect(applied).toContain('Total received$1,110.66')
    const mark = await auditMark()
    await record(w)
    expect(await rows(id)).toEqual({ events: 1, escrow: 0 })
    expect((await auditAfter(mark)).map((a) => a.action)).toEqual(['loan_event_added'])
    const [event] = await listLoanEvents(id)
    expect(event).toMatchObject({ date: '2024-02-15', type: 'payment', amountCents: 86_066, escrowCents: 25_000 })
    expect(resultCard(w)).toContain('$1,110.66 received.')
    expect(resultCard(w)).toContain('Applied: $50.00 interest · $810.66 principal · $250.00 escrow')
    expect(resultCard(w)).toContain('Principal balance now $9,189.34')
    expect(valueOf(w, 'Principal & interest')).toBe('')
    expect(valueOf(w, 'Date received')).toBe('2024-02-15')
  })

  it('records one payment for two quick presses', async () => {
    const id = await addLoan('Dana Whitfield')
    const w = await openPage()
    await field(w, 'Amount').setValue('860.66')
    void w.get('form').trigger('submit')
    void w.get('form').trigger('submit')
    await settle()
    expect(await rows(id)).toEqual({ events: 1, escrow: 0 })
  })

  it('records an extra principal payment, showing only its principal part', async () => {
    const id = await addLoan('Dana Whitfield')
    const w = await openPage()
    await field(w, 'Type').setValue('extra_principal')
    await field(w, 'Date received').setValue('2024-02-01')
    await field(w, 'Amount').setValue('1,000')
    const mark = await auditMark()
    await record(w)
    expect(await rows(id)).toEqual({ events: 1, escrow: 0 })
    expect((await auditAfter(mark)).map((a) => a.action)).toEqual(['loan_event_added'])
    expect(resultCard(w)).toContain('$1,000.00 received.')
    expect(resultCard(w)).toContain('Applied: $1,000.00 principal')
    expect(resultCard(w)).not.toContain('·')
  })

  it('records an advance with no receipt to print', async () => {
    const id = await addLoan('Dana Whitfield')
    const w = await openPage()
    await field(w, 'Type').setValue('advance')
    await field(w, 'Date received').setValue('2024-03-01')
    await field(w, 'Amount').setValue('2500')
    expect(w.get('aside').text()).toContain('Advance$2,500.00')
    expect(w.get('aside').text()).not.toContain('To interest')
    const mark = await auditMark()
    await record(w)
    expect(w.find('[role="alert"]').exists() ? alertText(w) : '').toBe('')
    expect(await rows(id)).toEqual({ events: 1, escrow: 0 })
    expect((await auditAfter(mark)).map((a) => a.action)).toEqual(['loan_event_added'])
    expect(resultCard(w)).toContain('Advance of $2,500.00 recorded.')
    expect(resultCard(w)).not.toContain('Applied')
    expect(button(w, 'Print receipt').attributes('disabled')).toBeDefined()
  })

  it('records an escrow prepayment as an escrow deposit named "Escrow prepayment"', async () => {
    const id = await addLoan('Dana Whitfield', true)
    const w = await openPage()
    await field(w, 'Type').setValue('prepay_escrow')
    await field(w, 'Date received').setValue('2024-02-01')
    await field(w, 'Amount').setValue('300')
    expect(w.get('aside').text()).toContain('To escrow (prepaid installments)$300.00')
    const mark = await auditMark()
    await record(w)
    expect(await rows(id)).toEqual({ events: 0, escrow: 1 })
    expect((await auditAfter(mark)).map((a) => a.action)).toEqual(['escrow_deposit'])
    const [deposit] = await listEscrowEvents(id)
    expect(deposit).toMatchObject({ type: 'deposit', amount_cents: 30_000, memo: 'Escrow prepayment', credits_installments: 1 })
    expect(resultCard(w)).toContain('$300.00 received.')
    expect(resultCard(w)).toContain('Applied: $300.00 escrow')
  })

  it('refuses a payment above the payoff and stores nothing', async () => {
    const id = await addLoan('Dana Whitfield')
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-02-15')
    await button(w, 'Pay off in full').trigger('click')
    expect(valueOf(w, 'Amount')).toBe('10050.00')
    expect(w.get('aside').text()).toContain('This pays the loan off in full.')
    await field(w, 'Amount').setValue('10100')
    const mark = await auditMark()
    await record(w)
    expect(alertText(w)).toBe(
      '2024-02-15: payment exceeds the amount owed by 50.00. Use "Pay off in full" to fill the exact payoff.',
    )
    expect(await rows(id)).toEqual({ events: 0, escrow: 0 })
    expect(await auditAfter(mark)).toEqual([])
    expect(w.find('[data-result]').exists()).toBe(false)
  })

  it.each([
    ['no amount', {}, 'Enter an amount'],
    ['an unreadable escrow part', { 'Principal & interest': '100', Escrow: 'abc' }, 'Escrow amount is not valid'],
    ['a date before the loan date', { 'Principal & interest': '100', 'Date received': '2024-01-01' }, 'Date is before the loan date'],
  ])('refuses %s and stores nothing', async (_, values, message) => {
    const id = await addLoan('Dana Whitfield', true)
    const w = await openPage()
    for (const [label, value] of Object.entries(values)) await field(w, label).setValue(value)
    await record(w)
    expect(alertText(w)).toBe(message)
    expect(await rows(id)).toEqual({ events: 0, escrow: 0 })
  })

  it("shows the host's text when the insert fails, and no result", async () => {
    const id = await addLoan('Dana Whitfield')
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-02-15')
    await field(w, 'Amount').setValue('100')
    // A loan removed behind the page's back: the insert fails on its foreign key.
    await exec('DELETE FROM loans WHERE id=$1', [id])
    await record(w)
    expect(alertText(w)).toMatch(/FOREIGN KEY/i)
    expect(w.find('[data-result]').exists()).toBe(false)
  })
})

describe('AcceptPaymentPage: printing the receipt', () => {
  async function recorded(): Promise<{ w: VueWrapper; id: number }> {
    const id = await addLoan('Dana Whitfield')
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-02-15')
    await button(w, 'Fill scheduled payment').trigger('click')
    await record(w)
    return { w, id }
  }

  it('asks for the lender name first', async () => {
    const { w } = await recorded()
    await button(w, 'Print receipt').trigger('click')
    await settle()
    expect(alertText(w)).toBe('Set your name under "From" below first')
    expect(await invoke<string[]>('test:opened')).toEqual([])
  })

  it('opens receipt-p{id} once the lender has a name', async () => {
    await saveLenderSettings({ ...lenderDefaults(), name: 'Harbor Lending' })
    const { w, id } = await recorded()
    const [event] = await listLoanEvents(id)
    await button(w, 'Print receipt').trigger('click')
    await settle()
    const opened = await invoke<string[]>('test:opened')
    expect(opened.at(-1)).toMatch(new RegExp(`/receipt-p${event.id}-\\d+\\.pdf$`))
  })
})

describe('AcceptPaymentPage: what it refuses and what it warns of', () => {
  const insertHeld = () => holdAnswer(host(), (command, body) => command === 'plugin:sql|batch' && body.includes('INSERT INTO loan_events'))

  /** Two loans, the page open on the first, a payment typed and Record pressed with the insert's answer held back. */
  async function recordingHeld() {
    await saveLenderSettings({ ...lenderDefaults(), name: 'Harbor Lending' })
    const first = await addLoan('Ann Arbor')
    const second = await addLoan('Ivy Park')
    const mounted = await mountPage(AcceptPaymentPage, '/loans/payment', `/loans/payment?loan=${first}`)
    page = mounted.page
    await settle()
    await field(page, 'Date received').setValue('2024-02-15')
    await field(page, 'Amount').setValue('860.66')
    const held = insertHeld()
    void page.get('form').trigger('submit')
    await waitFor(() => held.holding, 'the insert to be held')
    return { w: page, router: mounted.router, held, first, second }
  }

  it('locks the loan while Record runs, and prints the receipt for the borrower it was recorded for', async () => {
    const { w, held, second } = await recordingHeld()
    expect((field(w, 'Loan').element as HTMLSelectElement).disabled).toBe(true)
    // Choosing Ivy Park now changes nothing.
    await field(w, 'Loan').setValue(String(second))
    held.release()
    await settle()
    expect(resultCard(w)).toContain('$860.66 received.')
    const opened = (await invoke<string[]>('test:opened')).length
    await button(w, 'Print receipt').trigger('click')
    await settle()
    const receipt = (await invoke<string[]>('test:opened')).slice(opened)
    expect(receipt).toHaveLength(1)
    const text = (await extractText(new Uint8Array(readFileSync(receipt[0])))).flat().join('\n')
    expect(text).toContain('Ann Arbor')
    expect(text).not.toContain('Ivy Park')
  })

  it('shows a payment recorded while the address changed the loan under no other loan', async () => {
    const { w, router, held, first, second } = await recordingHeld()
    await router.push(`/loans/payment?loan=${second}`)
    await settle()
    held.release()
    await settle()
    expect(await rows(first)).toEqual({ events: 1, escrow: 0 })
    expect(await rows(second)).toEqual({ events: 0, escrow: 0 })
    expect((field(w, 'Loan').element as HTMLSelectElement).value).toBe(String(second))
    expect(w.find('[data-result]').exists()).toBe(false)
    expect(w.findAll('button').some((b) => b.text() === 'Print receipt')).toBe(false)
  })

  it.each([
    ['an emptied date', { date: '' }, 'Enter the date received'],
    ['a year still being typed', { date: '0202-02-15' }, 'The date received must be a date from 1900-01-01 to 2199-12-31'],
    ['an advance past the bound', { kind: 'advance', amount: '999999999999999.99' }, 'Amount must be at most $100,000,000.00'],
  ])('refuses %s and stores nothing', async (_label, change, message) => {
    const id = await addLoan('Dana Whitfield')
    const w = await openPage()
    if ('kind' in change) await field(w, 'Type').setValue(change.kind)
    await field(w, 'Amount').setValue('amount' in change ? change.amount : '100')
    await field(w, 'Date received').setValue('date' in change ? change.date : '2024-02-15')
    await record(w)
    expect(alertText(w)).toBe(message)
    expect(await rows(id)).toEqual({ events: 0, escrow: 0 })
  })

  it('keeps the figures of the last sound date while a year is being typed', async () => {
    await addLoan('Dana Whitfield')
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-03-15')
    const figures = () => w.get('[aria-label="Figures as of the date received"]').text()
    const shown = figures()
    for (const typing of ['0002-03-15', '0020-03-15', '0202-03-15']) {
      await field(w, 'Date received').setValue(typing)
      expect(figures()).toBe(shown)
    }
    await field(w, 'Date received').setValue('2024-04-20')
    expect(figures()).not.toBe(shown)
  })

  it('warns that paying off in full turns a post-dated payment on file into an overpayment', async () => {
    const id = await addLoan('Dana Whitfield')
    const later = addDays(today(), 20)
    await addLoanEvent(id, { date: later, type: 'payment', amountCents: 86_066, memo: 'post-dated check' })
    const w = await openPage()
    await button(w, 'Pay off in full').trigger('click')
    await settle()
    expect(w.get('aside').text()).toContain('This pays the loan off in full.')
    expect(w.get('[data-test="later-payments"]').text()).toBe(
      `A payment dated ${later} is already on file: once this pays the loan off, it would be an overpayment.`,
    )
    await field(w, 'Amount').setValue('100')
    expect(w.find('[data-test="later-payments"]').exists()).toBe(false)
  })
})
