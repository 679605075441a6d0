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
import { addLoanEvent, listLoanEvents, saveLoan, setLoanStatus } from '../lib/loans/loanRepo'
import { listEscrowEvents, saveEscrowSettings } from '../lib/loans/escrowRepo'
import { addDays, loanSnapshot } from '../lib/loans/loan'
import { setTransport } from '../lib/core/host'
import { today } from '../lib/core/today'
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
    expect(w.findAll('[data-result] [role="status"]').map((status) => status.text())).toEqual([
      '$860.66 received.',
      'Opened in your PDF viewer. Print at actual size (100%, no fit to page).',
    ])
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

describe('AcceptPaymentPage: the last installment paid early', () => {
  /** The worked loan with its first eleven installments paid on their due dates. */
  async function elevenPaid(): Promise<number> {
    const id = await addLoan('Dana Whitfield')
    for (let month = 2; month <= 12; month++) {
      await addLoanEvent(id, { date: `2024-${String(month).padStart(2, '0')}-15`, type: 'payment', amountCents: 86_066, memo: '' })
    }
    return id
  }

  it.each(['2024-12-16', '2024-12-20', '2025-01-14'])(
    'fills the payoff of %s for the amount due and the scheduled payment, and records it',
    async (date) => {
      const id = await elevenPaid()
      const bundle = (await loadLoanBundle(id))!
      const payoff = loanSnapshot(bundle, date).state.payoffCents
      const w = await openPage()
      await field(w, 'Date received').setValue(date)
      // The last installment falls due on 2025-01-15 with the interest up to then.
      expect(w.get('[aria-label="Figures as of the date received"]').text()).toContain('Amount due$860.71')
      expect(w.get('[data-test="early-payoff"]').text()).toBe(
        `owed on 2025-01-15; paid on this date, $${(payoff / 100).toFixed(2)} pays it off`,
      )
      await button(w, 'Fill scheduled payment').trigger('click')
      expect(valueOf(w, 'Amount')).toBe((payoff / 100).toFixed(2))
      await field(w, 'Amount').setValue('')
      await button(w, 'Fill amount due').trigger('click')
      expect(valueOf(w, 'Amount')).toBe((payoff / 100).toFixed(2))
      expect(w.get('aside').text()).toContain('This pays the loan off in full.')
      await record(w)
      expect(w.find('[role="alert"]').exists()).toBe(false)
      expect(await rows(id)).toEqual({ events: 12, escrow: 0 })
      expect(loanSnapshot((await loadLoanBundle(id))!, date).state.paidOff).toBe(true)
    },
  )

  it('fills the installment itself when it is due on the day', async () => {
    await elevenPaid()
    const w = await openPage()
    await field(w, 'Date received').setValue('2025-01-15')
    await button(w, 'Fill amount due').trigger('click')
    expect(valueOf(w, 'Amount')).toBe('860.71')
    expect(w.find('[data-test="early-payoff"]').exists()).toBe(false)
  })
})

/** The worked loan paid on its first five due dates and paid off on 2024-07-01; its id and payoff. */
async function paidOff(): Promise<{ id: number; payoff: number }> {
  const id = await addLoan('Dana Whitfield')
  for (let month = 2; month <= 6; month++)
    await addLoanEvent(id, { date: `2024-0${month}-15`, type: 'payment', amountCents: 86_066, memo: '' })
  const payoff = loanSnapshot((await loadLoanBundle(id))!, '2024-07-01').state.payoffCents
  await addLoanEvent(id, { date: '2024-07-01', type: 'payment', amountCents: payoff, memo: 'payoff' })
  return { id, payoff }
}

describe('AcceptPaymentPage: a forgotten payment dated before the payoff', () => {
  const confirmText = (payoff: number) =>
    `Recorded, this payment of $10.00 dated 2024-03-16 makes the payment of $${(payoff / 100).toLocaleString('en-US', { minimumFractionDigits: 2 })} dated 2024-07-01 an overpayment of $10.17: a refund of that amount is due to the borrower.`

  it('records it once the page has named the payoff it overpays and by how much', async () => {
    const { id, payoff } = await paidOff()
    expect(payoff).toBe(592_171)
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-03-16')
    await field(w, 'Amount').setValue('10.00')
    expect(w.get('[data-test="overpaid"]').text()).toBe(confirmText(payoff))
    await record(w)
    // Asked, not refused; nothing stored yet.
    expect(w.find('[role="alert"]').exists()).toBe(false)
    expect(w.get('[data-test="overpaid-confirm"]').text()).toBe(confirmText(payoff))
    expect(await rows(id)).toEqual({ events: 6, escrow: 0 })
    await w.findAll('button').filter((b) => b.text() === 'Record').at(-1)!.trigger('click')
    await settle()
    expect(w.find('[data-test="overpaid-confirm"]').exists()).toBe(false)
    expect(await rows(id)).toEqual({ events: 7, escrow: 0 })
    expect(resultCard(w)).toContain('$10.00 received.')
    const bundle = (await loadLoanBundle(id))!
    expect(loanSnapshot(bundle, today()).state.warnings).toEqual(['2024-07-01: payment exceeds the amount owed by 10.17'])
  })

  it('stores nothing when the question is cancelled', async () => {
    const { id } = await paidOff()
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-03-16')
    await field(w, 'Amount').setValue('10.00')
    await record(w)
    await w.findAll('button').filter((b) => b.text() === 'Cancel').at(-1)!.trigger('click')
    await settle()
    expect(w.find('[data-test="overpaid-confirm"]').exists()).toBe(false)
    expect(await rows(id)).toEqual({ events: 6, escrow: 0 })
  })

  it('previews what Record will do: the refusal of an entry before the loan date, no payoff for a loan already paid off', async () => {
    await paidOff()
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-01-01')
    await field(w, 'Amount').setValue('10.00')
    const aside = () => w.get('aside').text()
    expect(w.get('[data-test="preview-refusal"]').text()).toBe('Record will refuse this entry: Date is before the loan date')
    expect(aside()).not.toContain('This pays the loan off in full.')
    expect(aside()).not.toContain('Principal after')
    expect(w.find('[data-test="overpaid"]').exists()).toBe(false)
    expect(w.find('[data-test="later-payments"]').exists()).toBe(false)
    await record(w)
    expect(alertText(w)).toBe('Date is before the loan date')
    // Dated inside the loan, it is taken, but it pays off nothing: the loan was paid off already.
    await field(w, 'Date received').setValue('2024-03-16')
    expect(w.find('[data-test="preview-refusal"]').exists()).toBe(false)
    expect(aside()).not.toContain('This pays the loan off in full.')
    expect(w.find('[data-test="overpaid"]').exists()).toBe(true)
    expect(w.find('[data-test="later-payments"]').exists()).toBe(false)
  })

  it('previews the refusal of an entry that itself pays more than is owed', async () => {
    await paidOff()
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-07-02')
    await field(w, 'Amount').setValue('10.00')
    expect(w.get('[data-test="preview-refusal"]').text()).toBe(
      'Record will refuse this entry: 2024-07-02: payment exceeds the amount owed by 10.00. Use "Pay off in full" to fill the exact payoff.',
    )
    expect(w.get('aside').text()).not.toContain('This pays the loan off in full.')
  })

  it('says that the interest still owed after a back-dated entry is as of today', async () => {
    await addLoan('Dana Whitfield')
    const w = await openPage()
    await field(w, 'Amount').setValue('100.00')
    expect(w.get('aside').text()).toContain('Interest still owed$')
    await field(w, 'Date received').setValue('2024-03-16')
    expect(w.get('aside').text()).toContain(`Interest still owed on ${today()} (today)$`)
  })

  it('still refuses an entry that itself pays more than is owed', async () => {
    const { id } = await paidOff()
    const w = await openPage()
    await field(w, 'Date received').setValue('2024-07-02')
    await field(w, 'Amount').setValue('10.00')
    await record(w)
    expect(alertText(w)).toBe('2024-07-02: payment exceeds the amount owed by 10.00. Use "Pay off in full" to fill the exact payoff.')
    expect(w.find('[data-test="overpaid-confirm"]').exists()).toBe(false)
    expect(await rows(id)).toEqual({ events: 6, escrow: 0 })
  })
})

describe('AcceptPaymentPage: an advance after the payoff', () => {
  it('refuses it, saying to make a new loan, and previews the refusal; one before the payoff is taken', async () => {
    const { id } = await paidOff()
    const w = await openPage()
    await field(w, 'Type').setValue('advance')
    await field(w, 'Date received').setValue('2024-08-01')
    await field(w, 'Amount').setValue('500')
    const refusal = 'The loan is paid off by 2024-08-01: an advance cannot reopen it. Make a new loan for the money lent.'
    expect(w.get('[data-test="preview-refusal"]').text()).toBe(`Record will refuse this entry: ${refusal}`)
    await record(w)
    expect(alertText(w)).toBe(refusal)
    expect(await rows(id)).toEqual({ events: 6, escrow: 0 })
    await field(w, 'Date received').setValue('2024-06-20')
    expect(w.find('[data-test="preview-refusal"]').exists()).toBe(false)
    await record(w)
    expect(resultCard(w)).toContain('Advance of $500.00 recorded.')
    expect(await rows(id)).toEqual({ events: 7, escrow: 0 })
  })
})

describe('AcceptPaymentPage: the refund of an overpayment', () => {
  /** The paid-off loan with the forgotten payment that overpays its payoff by $10.17. */
  async function overpaid(): Promise<number> {
    const { id } = await paidOff()
    await addLoanEvent(id, { date: '2024-03-16', type: 'payment', amountCents: 1_000, memo: '' })
    return id
  }

  it('opens filled with what is still overpaid, refuses more, and once confirmed the loan reads settled', async () => {
    const id = await overpaid()
    const w = await openPage(`/loans/payment?loan=${id}&refund=1`)
    await waitFor(() => valueOf(w, 'Amount') === '10.17')
    expect((field(w, 'Type').element as HTMLSelectElement).value).toBe('advance')
    expect(w.get('aside').text()).toContain('Refund paid back$10.17')

    await field(w, 'Amount').setValue('10.18')
    const tooMuch = 'A refund paid back can be at most the $10.17 still overpaid.'
    expect(w.get('[data-test="preview-refusal"]').text()).toBe(`Record will refuse this entry: ${tooMuch}`)
    await record(w)
    expect(alertText(w)).toBe(tooMuch)
    expect(await rows(id)).toEqual({ events: 7, escrow: 0 })

    await button(w, 'Fill refund paid back').trigger('click')
    expect(valueOf(w, 'Amount')).toBe('10.17')
    await record(w)
    const asked = `Record $10.17 paid back to the borrower on ${today()} as the refund of the overpayment?`
    expect(w.get('[data-test="overpaid-confirm"]').text()).toBe(asked)
    expect(await rows(id)).toEqual({ events: 7, escrow: 0 })
    await w.findAll('button').filter((b) => b.text() === 'Record').at(-1)!.trigger('click')
    await settle()
    expect(resultCard(w)).toContain('Refund of $10.17 recorded.')
    expect(await rows(id)).toEqual({ events: 8, escrow: 0 })

    const { state, due } = loanSnapshot((await loadLoanBundle(id))!, today())
    expect(state).toMatchObject({ paidOff: true, principal: 0, payoffCents: 0, overpaidCents: 0, warnings: [] })
    expect(due.totalCents).toBe(0)
    expect(state.lines.at(-1)).toMatchObject({ kind: 'advance', description: 'Refund of overpayment 10.17', refundCents: 1_017, toPrincipalCents: 0 })
    // Nothing is left to refund.
    expect(w.find('[data-test="fill-refund"]').exists()).toBe(false)
  })

  it('takes part of it, and the rest stays overpaid and warned of', async () => {
    const id = await overpaid()
    const w = await openPage(`/loans/payment?loan=${id}`)
    await field(w, 'Type').setValue('advance')
    await field(w, 'Amount').setValue('4.00')
    await record(w)
    await w.findAll('button').filter((b) => b.text() === 'Record').at(-1)!.trigger('click')
    await settle()
    const { state } = loanSnapshot((await loadLoanBundle(id))!, today())
    expect(state).toMatchObject({ paidOff: true, principal: 0, overpaidCents: 617 })
    expect(state.warnings).toEqual(['2024-07-01: payment exceeds the amount owed by 10.17'])
    expect(w.get('[data-test="fill-refund"]').text()).toBe('Fill refund paid back ($6.17)')
  })

  it('cannot be dated on the day of the payment it refunds', async () => {
    const id = await overpaid()
    const w = await openPage(`/loans/payment?loan=${id}`)
    await field(w, 'Type').setValue('advance')
    await field(w, 'Date received').setValue('2024-07-01')
    await field(w, 'Amount').setValue('10.17')
    await record(w)
    expect(alertText(w)).toBe('A refund is paid back after the payment it refunds: date it a day later or more.')
    expect(await rows(id)).toEqual({ events: 7, escrow: 0 })
  })
})
