// @vitest-environment happy-dom
// The escrow panel over the real host core: its writes, refusals and figures.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { loadLoanBundle } from '../lib/loans/loanBundle'
import { addLoanEvent, listLoanEvents, saveLoan } from '../lib/loans/loanRepo'
import { addEscrowEvent, listEscrowEvents, listEscrowItems, saveEscrowItem, saveEscrowSettings } from '../lib/loans/escrowRepo'
import { query } from '../lib/core/repo'
import { useFileHost } from '../test/fileHost'
import { loanInput } from '../test/loanData'
import { waitFor } from '../test/mountPage'
import { settle } from '../test/settle'
import EscrowPanel from './EscrowPanel.vue'

useFileHost()
let panel: VueWrapper | undefined
afterEach(() => {
  panel?.unmount()
  panel = undefined
  document.body.innerHTML = ''
})

const AS_OF = '2024-03-01'

/** A 30-year loan with 250.00 a month of escrow and one payment carrying it. */
async function escrowLoan(): Promise<number> {
  const id = await saveLoan(loanInput({ term_months: 360, payment_cents: 5_996 }))
  await saveEscrowSettings(id, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15' })
  await addLoanEvent(id, { date: '2024-02-15', type: 'payment', amountCents: 5_996, memo: '', escrowCents: 25_000 })
  return id
}

/** The panel as the loan page shows it: the page's bundle, loaded again after each change. */
async function openPanel(id: number, currentMonthly = 25_000): Promise<VueWrapper> {
  const reload = async () => {
    await panel!.setProps({ bundle: (await loadLoanBundle(id))! })
  }
  panel = mount(EscrowPanel, {
    props: { bundle: (await loadLoanBundle(id))!, asOf: AS_OF, currentMonthly, onChanged: reload },
    attachTo: document.body,
  })
  await settle()
  return panel
}

const button = (w: VueWrapper, label: string) => {
  const found = w.findAll('button').filter((b) => b.text() === label)
  if (found.length === 0) throw new Error(`no button ${label}`)
  return found.at(-1)!
}
const cards = (w: VueWrapper) => w.findAll('[data-test="escrow-card"]').map((c) => c.findAll('div').map((d) => d.text()))
const rows = (w: VueWrapper, table: string) =>
  w.findAll(`[data-test="${table}"] tbody tr`).map((tr) => tr.findAll('td').map((td) => td.text()))
const field = (w: VueWrapper, label: string) => {
  const for_ = w.findAll('label').find((l) => l.text() === label)!.attributes('for')
  return w.get(`#${CSS.escape(for_!)}`)
}

describe('EscrowPanel', () => {
  it('starts without bills: Apply disabled, nothing required, no shortfall box', async () => {
    const w = await openPanel(await escrowLoan())
    expect(rows(w, 'bills')).toEqual([['No bills yet. Add taxes, insurance, etc.']])
    expect(button(w, 'Apply required escrow: $0.00/mo').attributes('disabled')).toBeDefined()
    expect(cards(w)[0]).toEqual(['Escrow balance', '$250.00'])
    expect(w.find('[data-test="shortfall"]').exists()).toBe(false)
    expect(rows(w, 'activity')).toEqual([['2024-02-15', 'Escrow portion of payment', '250.00', '', '250.00', '']])
  })

  it('checks the bill form in order, then saves the bill and lists it', async () => {
    const id = await escrowLoan()
    const w = await openPanel(id)
    await button(w, 'Add bill').trigger('click')
    await w.get('[data-test="bill-form"]').trigger('submit')
    expect(w.get('[role="alert"]').text()).toBe('Description is required')
    await field(w, 'Description').setValue('County tax')
    await field(w, 'Amount').setValue('abc')
    await w.get('[data-test="bill-form"]').trigger('submit')
    expect(w.get('[role="alert"]').text()).toBe('Enter a valid amount')
    await field(w, 'Amount').setValue('1,200')
    await field(w, 'Next due').setValue('')
    await w.get('[data-test="bill-form"]').trigger('submit')
    expect(w.get('[role="alert"]').text()).toBe('Pick the next due date')
    expect(await listEscrowItems(id)).toEqual([])
    await field(w, 'Payable to').setValue('Tax collector')
    await field(w, 'Next due').setValue('2024-04-01')
    await w.get('[data-test="bill-form"]').trigger('submit')
    await settle()
    expect(rows(w, 'bills')).toEqual([['County tax', 'Tax collector', 'Yearly', '2024-04-01', '1,200.00', 'Edit Delete']])
    expect(w.find('[role="alert"]').exists()).toBe(false)
    // 250.00 now and 250.00 on 15 March leave 700.00 short of the 1,200.00 bill on 1 April.
    expect(w.get('[data-test="shortfall"]').text()).toBe(
      'At $250.00 a month the escrow would run short by $700.00 (around 2024-04-01). Apply the required amount to fix it.',
    )
  })

  it('applies the required amount as the rate in force from the as-of date', async () => {
    const id = await escrowLoan()
    await saveEscrowItem(id, { description: 'County tax', payee: '', amountCents: 120_000, firstDueDate: '2024-04-01', frequency: 'annual' })
    const w = await openPanel(id)
    // 950.00 more is needed from the one pay date before the bill.
    const apply = button(w, 'Apply required escrow: $950.00/mo')
    await apply.trigger('click')
    await waitFor(() => w.find('[role="status"]').exists(), 'the notice')
    expect(w.get('[role="status"]').text()).toBe('Escrow payment set to $950.00. New monthly payment: $1,009.96.')
    expect(w.emitted('changed')).toHaveLength(1)
    expect(await query('SELECT effective_date, monthly_cents FROM escrow_rates WHERE loan_id=$1 ORDER BY effective_date', [id])).toEqual([
      { effective_date: '2024-01-15', monthly_cents: 25_000 },
      { effective_date: AS_OF, monthly_cents: 95_000 },
    ])
  })

  it('refuses a bill payment that would overdraw escrow, writing nothing', async () => {
    const id = await escrowLoan()
    const w = await openPanel(id)
    await field(w, 'Amount').setValue('300')
    await field(w, 'Date').setValue('2024-02-20')
    await w.get('[data-test="record"]').trigger('submit')
    await waitFor(() => w.find('[role="alert"]').exists(), 'the refusal')
    expect(w.get('[role="alert"]').text()).toBe('Escrow would go negative on 2024-02-20 ($-50.00). Deposit the shortage first.')
    expect(await listEscrowEvents(id)).toEqual([])
    expect(w.emitted('changed')).toBeUndefined()
  })

  it('fills a chosen bill, records its payment and keeps type and date', async () => {
    const id = await escrowLoan()
    await saveEscrowItem(id, { description: 'Insurance', payee: 'Acme Mutual', amountCents: 20_000, firstDueDate: '2024-02-25', frequency: 'annual' })
    const w = await openPanel(id)
    await field(w, 'Bill').setValue(String((await listEscrowItems(id))[0].id))
    expect((field(w, 'Amount').element as HTMLInputElement).value).toBe('200.00')
    expect((field(w, 'Paid to').element as HTMLInputElement).value).toBe('Acme Mutual')
    expect((field(w, 'Memo').element as HTMLInputElement).value).toBe('Insurance')
    await field(w, 'Date').setValue('2024-02-25')
    await w.get('[data-test="record"]').trigger('submit')
    await waitFor(() => w.find('[role="status"]').exists(), 'the notice')
    expect(w.get('[role="status"]').text()).toBe('Bill paid from escrow: $200.00.')
    expect((field(w, 'Amount').element as HTMLInputElement).value).toBe('')
    expect((field(w, 'Date').element as HTMLInputElement).value).toBe('2024-02-25')
    expect((field(w, 'Type').element as HTMLSelectElement).value).toBe('disbursement')
    expect(w.emitted('changed')).toHaveLength(1)
    const [stored] = await listEscrowEvents(id)
    expect(stored).toMatchObject({ type: 'disbursement', amount_cents: 20_000, payee: 'Acme Mutual', memo: 'Insurance' })
    expect(rows(w, 'activity').at(-1)).toEqual(['2024-02-25', 'Insurance — Acme Mutual', '', '200.00', '50.00', 'Delete'])
  })

  it('records a prepayment as a deposit that credits installments', async () => {
    const id = await escrowLoan()
    const w = await openPanel(id)
    await field(w, 'Type').setValue('prepay')
    expect(w.findAll('label').some((l) => l.text() === 'Bill')).toBe(false)
    await field(w, 'Amount').setValue('500')
    await w.get('[data-test="record"]').trigger('submit')
    await waitFor(() => w.find('[role="status"]').exists(), 'the notice')
    expect(w.get('[role="status"]').text()).toBe('Escrow prepayment recorded: $500.00.')
    expect(await listEscrowEvents(id)).toMatchObject([{ type: 'deposit', credits_installments: 1, amount_cents: 50_000 }])
  })

  it('blocks deleting an escrow deposit that a later bill payment needs', async () => {
    const id = await escrowLoan()
    const w = await openPanel(id)
    for (const [type, amount, date] of [
      ['deposit', '100', '2024-02-16'],
      ['disbursement', '300', '2024-02-20'],
    ]) {
      await field(w, 'Type').setValue(type)
      await field(w, 'Amount').setValue(amount)
      await field(w, 'Date').setValue(date)
      await w.get('[data-test="record"]').trigger('submit')
      await waitFor(() => w.find('[role="status"]').exists(), 'the notice')
    }
    const deposit = rows(w, 'activity').findIndex((r) => r[0] === '2024-02-16')
    await w.findAll('[data-test="activity"] tbody tr')[deposit].get('button').trigger('click')
    expect(document.body.textContent).toContain("If deleting it would make the balance negative at any point, it's blocked.")
    await button(w, 'Delete').trigger('click')
    await waitFor(() => w.find('[role="alert"]').exists(), 'the refusal')
    expect(w.get('[role="alert"]').text()).toBe('Escrow would go negative on 2024-02-20 ($-50.00). Deposit the shortage first.')
    expect(await listEscrowEvents(id)).toHaveLength(2)
  })

  it('projects with the current amount when the required switch is off', async () => {
    const id = await escrowLoan()
    await saveEscrowItem(id, { description: 'County tax', payee: 'Town', amountCents: 120_000, firstDueDate: '2024-04-01', frequency: 'annual' })
    const w = await openPanel(id)
    expect(w.text()).toContain('using required amount ($950.00)')
    expect(rows(w, 'projection')[0]).toEqual(['2024-03-15', 'Escrow payment', '950.00', '', '1,200.00'])
    await w.get('input[type="checkbox"]').setValue(false)
    expect(w.text()).toContain('using required amount ($250.00)')
    expect(rows(w, 'projection').slice(0, 2)).toEqual([
      ['2024-03-15', 'Escrow payment', '250.00', '', '500.00'],
      ['2024-04-01', 'County tax — Town', '', '1,200.00', '-700.00'],
    ])
  })

  it('turns escrow off without asking and keeps the bills', async () => {
    const id = await escrowLoan()
    await saveEscrowItem(id, { description: 'County tax', payee: '', amountCents: 120_000, firstDueDate: '2024-04-01', frequency: 'annual' })
    const w = await openPanel(id)
    await button(w, 'Turn escrow off').trigger('click')
    await waitFor(() => w.emitted('changed'), 'the change')
    expect((await query<{ escrow_enabled: number }>('SELECT escrow_enabled FROM loans WHERE id=$1', [id]))[0].escrow_enabled).toBe(0)
    expect(await listEscrowItems(id)).toHaveLength(1)
  })
})

describe('EscrowPanel: one entry per press, and no stale messages', () => {
  const submitTwice = async (w: VueWrapper, form: string) => {
    // Two presses in one tick, as a double click gives them.
    void w.get(`[data-test="${form}"]`).trigger('submit')
    void w.get(`[data-test="${form}"]`).trigger('submit')
    await settle()
  }

  it('records a deposit once for a double click', async () => {
    const id = await escrowLoan()
    const w = await openPanel(id)
    await field(w, 'Type').setValue('deposit')
    await field(w, 'Amount').setValue('100')
    await submitTwice(w, 'record')
    expect(await listEscrowEvents(id)).toHaveLength(1)
    expect(w.get('[role="status"]').text()).toBe('Deposit recorded: $100.00.')
    expect(w.emitted('changed')).toHaveLength(1)
  })

  it('pays a bill once for a double click, without the guard\'s refusal beside the notice', async () => {
    const id = await escrowLoan()
    const w = await openPanel(id)
    // The 250.00 in escrow pays 200.00 once, not twice.
    await field(w, 'Amount').setValue('200')
    await field(w, 'Date').setValue('2024-02-20')
    await submitTwice(w, 'record')
    expect(await listEscrowEvents(id)).toHaveLength(1)
    expect(w.find('[role="alert"]').exists()).toBe(false)
    expect(w.get('[role="status"]').text()).toBe('Bill paid from escrow: $200.00.')
  })

  it('saves a bill once for a double click', async () => {
    const id = await escrowLoan()
    const w = await openPanel(id)
    await button(w, 'Add bill').trigger('click')
    await field(w, 'Description').setValue('County tax')
    await field(w, 'Amount').setValue('1200')
    await submitTwice(w, 'bill-form')
    expect(await listEscrowItems(id)).toHaveLength(1)
  })

  it('clears the bill form\'s message on Cancel', async () => {
    const w = await openPanel(await escrowLoan())
    await button(w, 'Add bill').trigger('click')
    await field(w, 'Description').setValue('County tax')
    await field(w, 'Amount').setValue('1200')
    await field(w, 'Next due').setValue('')
    await w.get('[data-test="bill-form"]').trigger('submit')
    expect(w.get('[role="alert"]').text()).toBe('Pick the next due date')
    await button(w, 'Cancel').trigger('click')
    expect(w.find('[role="alert"]').exists()).toBe(false)
  })

  it("clears the guard's refusal when a later deletion goes through", async () => {
    const id = await escrowLoan()
    await addEscrowEvent(id, { date: '2024-02-16', type: 'deposit', amountCents: 10_000 }, await listLoanEvents(id))
    await addEscrowEvent(id, { date: '2024-02-20', type: 'disbursement', amountCents: 30_000 }, await listLoanEvents(id))
    const w = await openPanel(id)
    const deleteLine = async (date: string) => {
      const index = rows(w, 'activity').findIndex((r) => r[0] === date)
      await w.findAll('[data-test="activity"] tbody tr')[index].get('button').trigger('click')
      await button(w, 'Delete').trigger('click')
      await settle()
    }
    await deleteLine('2024-02-16')
    expect(w.get('[role="alert"]').text()).toBe('Escrow would go negative on 2024-02-20 ($-50.00). Deposit the shortage first.')
    await deleteLine('2024-02-20')
    expect((await listEscrowEvents(id)).map((e) => e.date)).toEqual(['2024-02-16'])
    expect(w.find('[role="alert"]').exists()).toBe(false)
  })

  it('refuses to apply the required amount while the page has no sound as-of date, and stores no rate', async () => {
    const id = await escrowLoan()
    await saveEscrowItem(id, { description: 'County tax', payee: '', amountCents: 120_000, firstDueDate: '2024-04-01', frequency: 'annual' })
    const w = await openPanel(id)
    await w.setProps({ asOfProblem: 'Enter the as-of date' })
    await button(w, 'Apply required escrow: $950.00/mo').trigger('click')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe('Enter the as-of date')
    expect(w.find('[role="status"]').exists()).toBe(false)
    expect(await query('SELECT effective_date FROM escrow_rates WHERE loan_id=$1', [id])).toEqual([{ effective_date: '2024-01-15' }])
  })

  it.each<[string, { date?: string; amount?: string }, string]>([
    ['an emptied date', { date: '' }, 'Enter the date'],
    ['a year still being typed', { date: '0024-02-20' }, 'The date must be a date from 1900-01-01 to 2199-12-31'],
    ['an amount past the bound', { amount: '100000000.01' }, 'Amount must be at most $100,000,000.00'],
  ])('records nothing for %s', async (_label, change, message) => {
    const id = await escrowLoan()
    const w = await openPanel(id)
    await field(w, 'Type').setValue('deposit')
    await field(w, 'Amount').setValue(change.amount ?? '100')
    if (change.date !== undefined) await field(w, 'Date').setValue(change.date)
    await w.get('[data-test="record"]').trigger('submit')
    await settle()
    expect(w.get('[role="alert"]').text()).toBe(message)
    expect(await listEscrowEvents(id)).toEqual([])
  })
})
