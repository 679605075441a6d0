// @vitest-environment happy-dom
// The loan detail page over the real host core and its database.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import type { VueWrapper } from '@vue/test-utils'
import { parse } from 'csv-parse/sync'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { addDays } from '../lib/loans/loan'
import { addLoanEvent, listLoanEvents, saveLoan } from '../lib/loans/loanRepo'
import { addEscrowEvent, saveEscrowItem, saveEscrowSettings } from '../lib/loans/escrowRepo'
import { invoke } from '../lib/core/host'
import { loadLoanBundle } from '../lib/loans/loanBundle'
import { ledgerCsv, shownLines, viewStates } from '../lib/loans/loanDetail'
import { loanSnapshot } from '../lib/loans/loan'
import { query } from '../lib/core/repo'
import { today } from '../lib/core/today'
import { auditAfter, auditMark } from '../test/audit'
import { useFileHost } from '../test/fileHost'
import { loanInput } from '../test/loanData'
import { mountPage, waitFor, type MountedPage } from '../test/mountPage'
import { settle } from '../test/settle'
import { extractText } from '../test/readPdf'
import LoanDetailPage from './LoanDetailPage.vue'

// The engine's snapshot, watched for the dates the page computes for.
vi.mock('../lib/loans/loan', async (original) => {
  const real = await original<typeof import('../lib/loans/loan')>()
  return { ...real, loanSnapshot: vi.fn(real.loanSnapshot) }
})

const host = useFileHost()
let mounted: MountedPage | undefined

afterEach(() => {
  vi.restoreAllMocks()
  mounted?.page.unmount()
  mounted = undefined
  document.body.innerHTML = ''
})

async function openLoan(id: number): Promise<VueWrapper> {
  mounted = await mountPage(LoanDetailPage, '/loans/:id(\\d+)', `/loans/${id}`)
  await settle()
  return mounted.page
}

/** The worked loan (10,000.00 at 6 %, 12 months) with a payment of 860.66 and 250.00 escrow on 2024-02-20. */
async function workedLoan(escrow: boolean): Promise<number> {
  const id = await saveLoan(loanInput({ borrower_name: 'Ab & Cd.' }))
  if (escrow) {
    await saveEscrowSettings(id, { enabled: true, monthlyCents: 25_000, effective: '2024-01-15' })
  }
  await addLoanEvent(id, { date: '2024-02-20', type: 'payment', amountCents: 86_066, memo: '', escrowCents: 25_000 })
  return id
}

const button = (w: VueWrapper, label: string) => {
  const found = w.findAll('button').find((b) => b.text() === label)
  if (!found) throw new Error(`no button ${label}`)
  return found
}
// The dialog's button comes after the row's button of the same name.
const confirmButton = (w: VueWrapper, label: string) => w.findAll('button').filter((b) => b.text() === label).at(-1)!
const cardTexts = (w: VueWrapper) => w.findAll('[data-test="card"]').map((c) => c.findAll('div').map((d) => d.text()))
const alertText = (w: VueWrapper) => w.find('[role="alert"]').text()

async function setAsOf(w: VueWrapper, date: string) {
  await w.get('#loan-as-of').setValue(date)
  await settle()
}

describe('LoanDetailPage', () => {
  it('shows the header, the five cards and the payoff quote as of the chosen date', async () => {
    const id = await workedLoan(true)
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-01')
    expect(w.get('h2').text()).toBe(`Ab & Cd. L-${String(id).padStart(4, '0')}`)
    expect(w.get('[data-test="address"]').text()).toBe('12 Orchard Lane · Springfield, IL 62701 · (217) 555-0123')
    expect(w.get('[data-test="terms"]').text()).toBe(
      '$10,000.00 at 6% · 12 months · payment $860.66 + $250.00 escrow = $1,110.66 · 30/360',
    )
    // Worked by hand (30/360): 50.00 due on 15 Feb and 5 days on 10,000.00 (8.3333) are paid on
    // 20 Feb, leaving 9,197.67; 11 days on that (16.8624) plus the 0.0033 carried is 16.87 accrued.
    const cards = cardTexts(w)
    expect(cards.map((c) => c[0])).toEqual(['Principal balance', 'Interest owed', 'Payoff', 'Amount due', 'Escrow balance'])
    expect(cards[0][1]).toBe('$9,197.67')
    expect(cards[1]).toEqual(['Interest owed', '$16.87', '$0.00 posted + $16.87 accrued'])
    expect(cards[2]).toEqual(['Payoff', '$9,214.54', '$1.53 / day'])
    expect(cards[3][2]).toBe('due 2024-03-15')
    expect(cards[4]).toEqual(['Escrow balance', '$250.00', 'paid off 2025-01-15 at this pace'])
    const quote = w.get('[data-test="quote"]').text()
    expect(quote).toContain('$9,214.54')
    expect(quote).toContain('$9,197.67 principal + $16.87 interest · $1.53/day after')
  })

  it('moves the quote date with the as-of date, and the quote alone with its own date', async () => {
    const id = await workedLoan(false)
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-01')
    const quoteInput = w.get<HTMLInputElement>('[aria-label="Payoff quote date"]')
    expect(quoteInput.element.value).toBe('2024-03-01')
    const cardsBefore = cardTexts(w)
    await quoteInput.setValue('2024-03-11')
    await settle()
    expect(cardTexts(w)).toEqual(cardsBefore)
    expect(w.get<HTMLInputElement>('#loan-as-of').element.value).toBe('2024-03-01')
    // 21 days on 9,197.67 (32.1921) plus the 0.0033 carried.
    expect(w.get('[data-test="quote"]').text()).toContain('$9,197.67 principal + $32.20 interest')
    await setAsOf(w, '2024-02-25')
    expect(quoteInput.element.value).toBe('2024-02-25')
  })

  it('offers a jump to an entry dated after today, and keeps it whatever the as-of date', async () => {
    const id = await workedLoan(false)
    const later = addDays(today(), 40)
    await addLoanEvent(id, { date: later, type: 'extra_principal', amountCents: 10_000, memo: '' })
    const w = await openLoan(id)
    const jump = button(w, `Jump to latest entry (${later})`)
    await jump.trigger('click')
    await settle()
    expect(w.get<HTMLInputElement>('#loan-as-of').element.value).toBe(later)
    expect(button(w, `Jump to latest entry (${later})`).exists()).toBe(true)
    await button(w, 'Today').trigger('click')
    await settle()
    expect(w.get<HTMLInputElement>('#loan-as-of').element.value).toBe(today())
  })

  it('keeps an entry whose deletion the escrow guard refuses, and shows the guard', async () => {
    const id = await workedLoan(true)
    const [payment] = await listLoanEvents(id)
    await addEscrowEvent(id, { date: '2024-03-01', type: 'disbursement', amountCents: 20_000 }, [payment])
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-05')
    await w.findAll('[data-test="lines"] button').find((b) => b.text() === 'Delete')!.trigger('click')
    expect(document.body.textContent).toContain('Delete this entry?')
    await confirmButton(w, 'Delete').trigger('click')
    await settle()
    expect(alertText(w)).toBe('Escrow would go negative on 2024-03-01 ($-200.00). Deposit the shortage first.')
    expect(await listLoanEvents(id)).toHaveLength(1)
  })

  it('deletes a payment with an escrow portion without the guard when escrow is off, and recalculates', async () => {
    const id = await workedLoan(false)
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-05')
    await w.findAll('[data-test="lines"] button').find((b) => b.text() === 'Delete')!.trigger('click')
    await confirmButton(w, 'Delete').trigger('click')
    await settle()
    expect(await listLoanEvents(id)).toEqual([])
    expect(cardTexts(w)[0][1]).toBe('$10,000.00')
    expect(w.find('[role="alert"]').exists()).toBe(false)
  })

  it('exports the shown lines as CSV through the save dialog, byte for byte', async () => {
    const id = await workedLoan(true)
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-01')
    await button(w, 'Projected schedule').trigger('click')
    const path = join(host().home, 'Documents', 'export.csv')
    await invoke('test:script_save', { answer: path })
    await button(w, 'Export CSV').trigger('click')
    await waitFor(() => w.find('[role="status"]').exists(), 'the saved notice')
    const bundle = (await loadLoanBundle(id))!
    const expected = ledgerCsv(shownLines(bundle, 'projected', viewStates(bundle, loanSnapshot(bundle, '2024-03-01').state, '2024-03-01')), true)
    const written = readFileSync(path)
    expect(written.equals(Buffer.from(expected, 'utf8'))).toBe(true)
    expect(written.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf]))).toBe(false)
    const rows = expected.split('\n')
    expect(rows[0].split(',')).toHaveLength(11)
    // What happened is not projected; every scheduled line from 15 March on is.
    expect(rows.filter((r) => r.startsWith('2024-02-20')).map((r) => r.endsWith(','))).toEqual([true, true])
    expect(rows.slice(1).filter((r) => r >= '2024-03-15').map((r) => r.endsWith(',yes'))).not.toContain(false)
    expect(rows.at(-1)).toMatch(/^2025-01-15,/)
    expect(w.get('[role="status"]').text()).toBe(`Saved ${path}`)
  })

  it('exports memos a spreadsheet would run as text, and every amount as the number it is', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Formula Test' }))
    const memos = ['=HYPERLINK("http://x","y")', '+1+2', '-3', '@SUM(A1)', '\tcmd', '\rcmd', 'Check 55']
    for (const [i, memo] of memos.entries()) {
      await addLoanEvent(id, { date: addDays('2024-02-15', i), type: 'payment', amountCents: 10_000 + i, memo, escrowCents: 0 })
    }
    await addLoanEvent(id, { date: '2024-03-01', type: 'advance', amountCents: 50_000, memo: '-advance', escrowCents: 0 })
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-05')
    const path = join(host().home, 'Documents', 'formulas.csv')
    await invoke('test:script_save', { answer: path })
    await button(w, 'Export CSV').trigger('click')
    await waitFor(() => w.find('[role="status"]').exists(), 'the saved notice')
    const [header, ...rows] = parse(readFileSync(path, 'utf8'), { relax_quotes: false }) as string[][]
    expect(header).toHaveLength(9)
    const bundle = (await loadLoanBundle(id))!
    const lines = shownLines(bundle, 'ledger', viewStates(bundle, loanSnapshot(bundle, '2024-03-05').state, '2024-03-05'))
    expect(rows).toHaveLength(lines.length)
    const formula = /^[=+\-@\t\r]/
    for (const [i, row] of rows.entries()) {
      const line = lines[i]
      expect(row[0]).toBe(line.date)
      // Every text cell reads back as text: the description is the memo, an apostrophe before a formula's start.
      expect(row[1]).toBe(formula.test(line.description) ? `'${line.description}` : line.description)
      expect(row[1]).not.toMatch(formula)
      const amounts = [line.chargeCents, line.paymentCents, line.toInterestCents, line.toPrincipalCents, line.principalBalance, line.interestBalance]
      expect(row.slice(2, 8).map(Number)).toEqual(amounts.map((cents) => cents / 100))
      expect(row.slice(2, 8)).toEqual(amounts.map((cents) => (cents / 100).toFixed(2)))
      expect(row[8]).toBe('')
    }
    expect(rows.map((r) => r[1])).toEqual(expect.arrayContaining([`'=HYPERLINK("http://x","y")`, `'+1+2`, `'-3`, `'@SUM(A1)`, `'\tcmd`, `'\rcmd`, 'Check 55', `'-advance`]))
    // The advance's negative share of principal stays a negative number.
    expect(rows.find((r) => r[1] === `'-advance`)![5]).toBe('-500.00')
  })

  it.each([false, true])('names an overpayment on its line and under the totals, escrow %s', async (escrow) => {
    const id = await workedLoan(escrow)
    const payoff = loanSnapshot((await loadLoanBundle(id))!, '2024-03-01').state.payoffCents
    await addLoanEvent(id, { date: '2024-03-01', type: 'payment', amountCents: payoff + 1_017, memo: 'payoff' })
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-01')
    expect(w.findAll('tbody td').some((td) => td.text() === 'payoff (overpaid 10.17)')).toBe(true)
    const footer = w.findAll('tfoot tr').map((tr) => tr.findAll('td').map((td) => td.text()))
    expect(footer).toHaveLength(2)
    expect(footer[1].slice(0, 2)).toEqual(['Of it overpaid, to be refunded', '10.17'])
    // Each footer row spans every column.
    const span = (row: number) => w.findAll('tfoot tr')[row].findAll('td').reduce((n, td) => n + Number(td.attributes('colspan') ?? 1), 0)
    expect([span(0), span(1)]).toEqual(escrow ? [11, 11] : [9, 9])
  })

  it('offers to record the refund beside the overpayment, and once it is recorded reads paid off with nothing owed', async () => {
    const id = await workedLoan(false)
    const payoff = loanSnapshot((await loadLoanBundle(id))!, '2024-03-01').state.payoffCents
    await addLoanEvent(id, { date: '2024-03-01', type: 'payment', amountCents: payoff + 1_017, memo: 'payoff' })
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-10')
    const toRefund = w.get('[data-test="to-refund"]')
    expect(toRefund.text()).toBe('Overpaid, to be refunded: $10.17Record refund paid back')
    expect(toRefund.get('a').attributes('href')).toBe(`/loans/payment?loan=${id}&refund=1`)

    await addLoanEvent(id, { date: '2024-03-05', type: 'advance', amountCents: 1_017, memo: '' })
    const settled = await openLoan(id)
    await setAsOf(settled, '2024-03-10')
    expect(settled.find('[data-test="warnings"]').exists()).toBe(false)
    expect(cardTexts(settled).map((c) => [c[0], c[1]])).toEqual([
      ['Principal balance', '$0.00'],
      ['Interest owed', '$0.00'],
      ['Payoff', '$0.00'],
      ['Amount due', '$0.00'],
      ['Next payment due', 'Paid off'],
    ])
    expect(settled.findAll('tbody td').some((td) => td.text() === 'Refund of overpayment 10.17')).toBe(true)
  })

  it('writes nothing and shows no notice when the save dialog is cancelled', async () => {
    const id = await workedLoan(false)
    const w = await openLoan(id)
    await invoke('test:script_save', { answer: null })
    await button(w, 'Export CSV').trigger('click')
    await settle()
    expect(w.find('[role="status"]').exists()).toBe(false)
    expect(existsSync(join(host().home, 'Documents', 'Ab_Cd_-ledger.csv'))).toBe(false)
  })

  it('prints the shown view as a PDF named after it', async () => {
    const id = await workedLoan(false)
    const w = await openLoan(id)
    await button(w, 'As originally written').trigger('click')
    await button(w, 'PDF').trigger('click')
    const opened = await waitFor(async () => {
      const paths = await invoke<string[]>('test:opened')
      return paths.length > 0 && paths
    }, 'the PDF to be opened')
    expect(opened.at(-1)).toMatch(/\/loan-original-\d+\.pdf$/)
    expect(readFileSync(opened.at(-1)!, 'latin1').startsWith('%PDF')).toBe(true)
    await settle()
    expect(w.get('[role="status"]').text()).toBe('Opened in your PDF viewer. Print at actual size (100%, no fit to page).')
  })

  it('hides the exports in the escrow view and turns escrow on from its card', async () => {
    const id = await workedLoan(false)
    const w = await openLoan(id)
    await button(w, 'Escrow').trigger('click')
    expect(w.findAll('button').some((b) => b.text() === 'Export CSV')).toBe(false)
    expect(w.text()).not.toContain('Back-dated entries recalculate everything after them.')
    expect(w.text()).toContain('Escrow is off for this loan')
    await button(w, 'Turn on escrow').trigger('click')
    await settle()
    expect(w.text()).toContain('Bills paid from escrow')
    expect((await query<{ escrow_enabled: number }>('SELECT escrow_enabled FROM loans WHERE id=$1', [id]))[0].escrow_enabled).toBe(1)
  })

  it('closes and reopens the loan, and deletes it after asking', async () => {
    const id = await workedLoan(false)
    const w = await openLoan(id)
    await button(w, 'Close loan').trigger('click')
    await settle()
    expect(button(w, 'Reopen loan').exists()).toBe(true)
    await button(w, 'Reopen loan').trigger('click')
    await settle()
    expect(button(w, 'Close loan').exists()).toBe(true)
    await button(w, 'Delete loan').trigger('click')
    expect(document.body.textContent).toContain(
      'This removes the loan and all its payments. A copy is kept in the audit log. To keep the history, use Close loan instead.',
    )
    await confirmButton(w, 'Delete loan').trigger('click')
    await settle()
    expect(mounted!.router.currentRoute.value.path).toBe('/loans')
    expect(await query('SELECT id FROM loans WHERE id=$1', [id])).toEqual([])
  })

  it('shows only the title and the tab bar for a loan that does not exist', async () => {
    const w = await openLoan(999_999)
    expect(w.get('h1').text()).toBe('Loans')
    expect(w.find('h2').exists()).toBe(false)
  })
})

describe('LoanDetailPage: typed dates, presses and the next due date', () => {
  const snapshotDates = () => vi.mocked(loanSnapshot).mock.calls.map(([, date]) => date)

  it('computes nothing for the years passed through while a date is typed, with the escrow view open', async () => {
    const id = await workedLoan(true)
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-01')
    await button(w, 'Escrow').trigger('click')
    await settle()
    const required = () => w.findAll('[data-test="escrow-card"]')[3].text()
    const shown = [cardTexts(w), required()]
    vi.mocked(loanSnapshot).mockClear()
    // "03/15/2024" typed into the date input: the year goes 0002, 0020, 0202, then 2024.
    for (const typing of ['0002-03-15', '0020-03-15', '0202-03-15']) {
      await setAsOf(w, typing)
      expect([cardTexts(w), required()]).toEqual(shown)
      expect(w.get('[data-test="as-of-problem"]').text()).toBe('The as-of date must be a date from 1900-01-01 to 2199-12-31')
    }
    expect(snapshotDates()).toEqual([])
    await setAsOf(w, '2024-03-15')
    expect(snapshotDates()).toEqual(['2024-03-15'])
    expect(w.find('[data-test="as-of-problem"]').exists()).toBe(false)
    expect(cardTexts(w)[3][2]).toBe('due 2024-03-15')
  })

  it('refuses to apply, print or quote for an emptied date, and stores nothing', async () => {
    const id = await workedLoan(true)
    await saveEscrowItem(id, { description: 'County tax', payee: '', amountCents: 120_000, firstDueDate: '2024-04-01', frequency: 'annual' })
    const w = await openLoan(id)
    await setAsOf(w, '2024-03-01')
    await setAsOf(w, '')
    expect(w.get('[data-test="as-of-problem"]').text()).toBe('Enter the as-of date')
    await button(w, 'PDF').trigger('click')
    await settle()
    expect(alertText(w)).toBe('Enter the as-of date')
    await button(w, 'Escrow').trigger('click')
    await settle()
    await w.findAll('button').find((b) => b.text().startsWith('Apply required escrow'))!.trigger('click')
    await settle()
    expect(w.findAll('[role="alert"]').map((a) => a.text())).toContain('Enter the as-of date')
    expect(await query('SELECT effective_date FROM escrow_rates WHERE loan_id=$1', [id])).toEqual([{ effective_date: '2024-01-15' }])
    await w.get('[aria-label="Payoff quote date"]').setValue('')
    await settle()
    expect(w.get('[data-test="quote"]').text()).toContain('Enter the quote date')
    expect(w.get('[data-test="quote"]').text()).not.toContain('principal +')
  })

  it('deletes an entry once for a double press of the dialog', async () => {
    const id = await workedLoan(false)
    await addLoanEvent(id, { date: '2024-03-15', type: 'payment', amountCents: 86_066, memo: '' })
    const w = await openLoan(id)
    await setAsOf(w, '2024-04-01')
    await w.findAll('[data-test="lines"] button').find((b) => b.text() === 'Delete')!.trigger('click')
    const mark = await auditMark()
    void confirmButton(w, 'Delete').trigger('click')
    void confirmButton(w, 'Delete').trigger('click')
    await settle()
    expect(await listLoanEvents(id)).toHaveLength(1)
    expect((await auditAfter(mark)).map((a) => a.action)).toEqual(['loan_event_deleted'])
    expect(w.find('[role="alert"]').exists()).toBe(false)
  })

  it.each([
    // The term ran from 2025-01-10 to 2026-01-10; nothing was paid.
    ['past the term', '2026-03-01', '—'],
    // On a due date, that date's installment is the next payment due.
    ['on a due date', '2025-05-10', '2025-05-10'],
  ])('gives the next payment due as the loans dashboard and Accept payment do: %s', async (_label, asOf, next) => {
    const id = await saveLoan(loanInput({ borrower_name: 'Late Lee', origination_date: '2024-12-10', first_payment_date: '2025-01-10' }))
    const w = await openLoan(id)
    await setAsOf(w, asOf)
    expect(cardTexts(w)[4].slice(0, 2)).toEqual(['Next payment due', next])
    const bundle = (await loadLoanBundle(id))!
    expect(loanSnapshot(bundle, asOf).due.dueDate ?? '—').toBe(next)
  })
})

describe('LoanDetailPage: the words of the terms', () => {
  it('writes a tiny rate without an exponent and a one-month term in the singular, on the page and in its PDF', async () => {
    const id = await saveLoan(loanInput({ borrower_name: 'Tiny Rate', annual_rate_pct: 0.0000001, term_months: 1, payment_cents: 1_000_000 }))
    const w = await openLoan(id)
    expect(w.get('[data-test="terms"]').text()).toBe('$10,000.00 at 0.0000001% · 1 month · payment $10,000.00 · 30/360')
    const before = (await invoke<string[]>('test:opened')).length
    await button(w, 'PDF').trigger('click')
    const opened = await waitFor(async () => {
      const paths = await invoke<string[]>('test:opened')
      return paths.length > before && paths
    }, 'the PDF to be opened')
    const [texts] = await extractText(new Uint8Array(readFileSync(opened.at(-1)!)))
    expect(texts).toContain('$10,000.00 at 0.0000001% · 1 month · payment $10,000.00 · 30/360 · dated 2024-01-15')
  })
})
