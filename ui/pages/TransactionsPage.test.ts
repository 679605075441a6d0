// @vitest-environment happy-dom
// The register page over the real host core: balances under a search, the
// buttons of every kind of entry, the void and delete dialogs, the numbers
// given back, new entries, reprinting and overlapping loads.
import { readdirSync } from 'node:fs'
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { newAccount } from '../test/accountFixtures'
import { auditAfter, auditMark } from '../test/audit'
import { useFileHost } from '../test/fileHost'
import { waitFor } from '../test/mountPage'
import { settle } from '../test/settle'
import { getAccount } from '../lib/accounts/accounts'
import { invoke, setTransport } from '../lib/core/host'
import { holdAnswer } from '../test/holdAnswer'
import { SCREEN_ROWS } from '../lib/register/registerScreens'
import { createTransaction, listTransactions, type TransactionRow, type TxStatus, type TxType } from '../lib/register/register'
import { exec, query } from '../lib/core/repo'
import { SIGNATURE_NOT_DRAWN } from '../lib/checks/renderCheck'
import { dataUrl, pngBytes } from '../test/images'
import TransactionsPage from './TransactionsPage.vue'

const host = useFileHost()

let page: VueWrapper | undefined
let account: number
beforeEach(async () => {
  await exec('DELETE FROM transactions')
  await exec('DELETE FROM accounts')
  account = await newAccount({ name: 'Operating', is_default: 1, opening_balance_cents: 10000 })
})
afterEach(() => {
  setTransport(host().transport)
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
})

const until = (holds: () => boolean) => waitFor(holds, 'the page to show what was expected')

async function openPage(): Promise<VueWrapper> {
  page = mount(TransactionsPage, { attachTo: document.body })
  await until(() => !page!.text().includes('No transactions yet') || page!.find('select option').exists())
  await settle()
  return page
}

interface Stored {
  type?: TxType
  status?: TxStatus
  number?: number | null
  date?: string
  payee?: string
  memo?: string
  cents?: number
  printed?: boolean
}

async function store(entry: Stored, accountId = account): Promise<number> {
  const { lastInsertId } = await exec(
    'INSERT INTO transactions(account_id,type,check_number,date,payee,memo,amount_cents,status,printed_at) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9)',
    [
      accountId,
      entry.type ?? 'deposit',
      entry.number ?? null,
      entry.date ?? '2024-05-01',
      entry.payee ?? 'Payee',
      entry.memo ?? '',
      entry.cents ?? 100,
      entry.status ?? 'pending',
      entry.printed ? '2024-05-02 10:00:00' : null,
    ],
  )
  return lastInsertId
}

const rowOf = (w: VueWrapper, id: number) => w.get(`input[aria-label="Select entry ${id}"]`).element.closest('tr')!
const buttonsOf = (w: VueWrapper, id: number) => [...rowOf(w, id).querySelectorAll('button')].map((b) => b.textContent!.trim())
const cells = (w: VueWrapper) =>
  w.findAll('tbody:not([aria-hidden]) tr').map((tr) => {
    const texts = tr.findAll('td').map((td) => td.text())
    return texts.length === 1 ? texts : texts.slice(1, 9)
  })

async function press(w: VueWrapper, id: number, label: string) {
  const found = [...rowOf(w, id).querySelectorAll('button')].find((b) => b.textContent!.trim() === label)!
  ;(found as HTMLButtonElement).click()
  await settle()
}

const dialog = () => document.querySelector('[role="dialog"]')
const dialogLines = () => [...dialog()!.querySelectorAll('p')].map((p) => p.textContent!.trim())
async function dialogButton(label: string, reason?: string) {
  if (reason !== undefined) {
    const input = dialog()!.querySelector('input') as HTMLInputElement
    input.value = reason
    input.dispatchEvent(new Event('input'))
  }
  const found = [...dialog()!.querySelectorAll('button')].find((b) => b.textContent!.trim() === label) as HTMLButtonElement
  found.click()
  await settle()
}

const noticeText = (w: VueWrapper) => w.get('[role="status"] span').text()
const balanceText = (w: VueWrapper) => w.get('header .font-mono').text()

describe('TransactionsPage', () => {
  it('keeps every row at its balance in the whole register while a search hides others', async () => {
    await store({ type: 'deposit', payee: 'Paycheck', cents: 50000, date: '2024-05-01' })
    await store({ type: 'check', number: 1001, status: 'queued', payee: 'Rent', memo: 'May', cents: 120000, date: '2024-05-02' })
    await store({ type: 'ach', payee: 'Power Co', cents: 4550, date: '2024-05-03', status: 'voided' })
    await store({ type: 'interest', payee: 'Bank', memo: 'paycheck bonus', cents: 12, date: '2024-05-03' })
    const w = await openPage()
    expect(w.get('h1').text()).toBe('Check Register')
    expect(cells(w)).toEqual([
      ['2024-05-03', '', 'Interest', 'Bank — paycheck bonus', '', '0.12', '-599.88', 'Pending'],
      ['2024-05-03', '', 'Epay/ACH', 'Power Co', '45.50', '', '-600.00', 'Voided'],
      ['2024-05-02', '1001', 'Check', 'Rent — May', '1,200.00', '', '-600.00', 'Queued'],
      ['2024-05-01', '', 'Deposit', 'Paycheck', '', '500.00', '600.00', 'Pending'],
    ])
    expect(balanceText(w)).toBe('$-599.88')
    expect(w.get('header .font-mono').classes()).toContain('text-red-700')

    await w.get('input[type="search"]').setValue('PAYCHECK')
    await settle()
    expect(cells(w).map((r) => [r[3], r[6]])).toEqual([
      ['Bank — paycheck bonus', '-599.88'],
      ['Paycheck', '600.00'],
    ])
    expect(balanceText(w)).toBe('$-599.88')
  })

  it.each([
    ['50%', ['Save 50% now', '150 widgets']],
    ['a_c', ['abc']],
    ['é', []],
    ['%', ['Save 50% now', '150 widgets', 'abc', 'Émile']],
  ])('searches %j as the database does', async (text, payees) => {
    for (const payee of ['Save 50% now', '150 widgets', 'abc', 'Émile']) await store({ payee })
    const w = await openPage()
    await w.get('input[type="search"]').setValue(text)
    await settle()
    const shown = cells(w).map((r) => r.at(r.length === 1 ? 0 : 3))
    expect(shown).toEqual(payees.length > 0 ? [...payees].reverse() : ['No transactions match the search'])
    const found = await listTransactions({ accountId: account, search: text })
    expect(found.map((row) => row.payee).reverse()).toEqual(payees)
  })

  it('offers each entry the buttons its status allows', async () => {
    const types: TxType[] = ['check', 'deposit', 'withdrawal', 'ach', 'transfer', 'interest', 'adjustment']
    const cases: Array<[Stored, string[]]> = [
      [{ type: 'check', status: 'printed', printed: true }, ['Reprint', 'Re-queue', 'Clear', 'Void', 'Delete']],
      [{ type: 'check', status: 'queued' }, ['Void', 'Delete']],
      [{ type: 'check', status: 'queued', printed: true }, ['Void', 'Delete']],
    ]
    for (const type of types) {
      cases.push([{ type, status: 'pending' }, ['Clear', 'Void', 'Delete']])
      cases.push([{ type, status: 'cleared' }, ['Uncleared', 'Void', 'Delete']])
      cases.push([{ type, status: 'voided' }, ['Delete']])
    }
    const ids: number[] = []
    let number = 2000
    for (const [entry] of cases) ids.push(await store({ ...entry, number: entry.type === 'check' ? number++ : null }))
    const w = await openPage()
    expect(ids.map((id) => buttonsOf(w, id))).toEqual(cases.map(([, buttons]) => buttons))
  })

  it('clears, unclears to pending and re-queues through the row buttons', async () => {
    const id = await store({ type: 'check', number: 1001, status: 'printed', printed: true })
    const w = await openPage()
    await press(w, id, 'Clear')
    expect(buttonsOf(w, id)).toEqual(['Uncleared', 'Void', 'Delete'])
    await press(w, id, 'Uncleared')
    expect(buttonsOf(w, id)).toEqual(['Clear', 'Void', 'Delete'])
    expect(rowOf(w, id).textContent).toContain('Pending')
    await exec("UPDATE transactions SET status='printed' WHERE id=$1", [id])
    // A search reloads the register once typing pauses.
    await w.get('input[type="search"]').setValue('P')
    await until(() => buttonsOf(w, id).includes('Re-queue'))
    await press(w, id, 'Re-queue')
    expect((await query<TransactionRow>('SELECT * FROM transactions WHERE id=$1', [id]))[0].status).toBe('queued')
  })

  it('voids with the reason typed, or "Voided"; the row is struck through and the balance stays', async () => {
    const deposit = await store({ type: 'deposit', payee: '', cents: 500 })
    const check = await store({ type: 'check', number: 1001, status: 'queued', payee: 'Acme Co', cents: 1250 })
    const w = await openPage()
    expect(balanceText(w)).toBe('$92.50')

    await press(w, deposit, 'Void')
    expect(dialog()!.querySelector('h2')!.textContent).toBe('Void this entry?')
    expect(dialogLines()).toEqual([
      'Deposit to (no payee) for $5.00.',
      'It stays in the register as voided and no longer affects the balance. A check number is never reused.',
    ])
    await dialogButton('Cancel')
    expect(dialog()).toBeNull()

    await press(w, check, 'Void')
    expect(dialogLines()[0]).toBe('Check #1001 to Acme Co for $12.50.')
    await dialogButton('Void', 'Lost in the mail')
    await press(w, deposit, 'Void')
    await dialogButton('Void')
    await until(() => buttonsOf(w, deposit).length === 1)
    const rows = await query<TransactionRow>('SELECT * FROM transactions ORDER BY id')
    expect(rows.map((r) => [r.status, r.void_reason, r.check_number])).toEqual([
      ['voided', 'Voided', null],
      ['voided', 'Lost in the mail', 1001],
    ])
    expect(rowOf(w, check).cells[4].className).toContain('line-through')
    expect(rowOf(w, check).textContent).toContain('12.50')
    expect(balanceText(w)).toBe('$100.00')
  })

  describe('delete dialog', () => {
    it.each<[string, Stored[], string[]]>([
      [
        'a printed check',
        [{ type: 'check', number: 1001, status: 'printed', printed: true }],
        [
          'This permanently removes it from the register and changes the balance. A copy is kept in the audit log.',
          'Check #1001 already printed. A printed check may still be cashed, so Void is usually safer than Delete, and those numbers will not be reused.',
        ],
      ],
      [
        'two printed checks, one re-queued',
        [
          { type: 'check', number: 1001, status: 'printed', printed: true },
          { type: 'check', number: 1002, status: 'queued', printed: true },
        ],
        [
          'This permanently removes them from the register and changes the balance. A copy is kept in the audit log.',
          'Checks #1002, #1001 already printed. A printed check may still be cashed, so Void is usually safer than Delete, and those numbers will not be reused.',
        ],
      ],
      [
        'an unprinted queued check',
        [{ type: 'check', number: 1001, status: 'queued' }],
        [
          'This permanently removes it from the register and changes the balance. A copy is kept in the audit log.',
          'Unprinted check number 1001 will be freed for reuse if it is the latest issued.',
        ],
      ],
      [
        'unprinted queued and pending checks',
        [
          { type: 'check', number: 1001, status: 'pending' },
          { type: 'check', number: 1002, status: 'queued' },
        ],
        [
          'This permanently removes them from the register and changes the balance. A copy is kept in the audit log.',
          'Unprinted check numbers 1002, 1001 will be freed for reuse if they are the latest issued.',
        ],
      ],
      [
        'an unprinted voided check and a deposit',
        [{ type: 'check', number: 1001, status: 'voided' }, { type: 'deposit' }],
        ['This permanently removes them from the register and changes the balance. A copy is kept in the audit log.'],
      ],
    ])('names %s', async (_, stored, lines) => {
      const ids: number[] = []
      for (const entry of stored) ids.push(await store(entry))
      const w = await openPage()
      if (ids.length === 1) await press(w, ids[0], 'Delete')
      else {
        for (const id of ids) await w.get(`input[aria-label="Select entry ${id}"]`).setValue(true)
        expect(w.text()).toContain(`${ids.length} selected`)
        await w.findAll('button').find((b) => b.text() === 'Delete selected')!.trigger('click')
        await settle()
      }
      expect(dialog()!.querySelector('h2')!.textContent).toBe(ids.length === 1 ? 'Delete 1 entry?' : `Delete ${ids.length} entries?`)
      expect(dialogLines()).toEqual(lines)
      if (lines.length > 1 && lines[1].includes('Void')) expect(dialog()!.querySelector('strong')!.textContent).toBe('Void')
      await dialogButton('Cancel')
      expect(dialog()).toBeNull()
      expect(await listTransactions()).toHaveLength(ids.length)
    })

    it.each<[string, Stored[], string]>([
      ['the latest unprinted check', [{ type: 'check', number: 1005, status: 'queued' }], 'Deleted 1. Check number 1005 can be used again.'],
      ['a printed check', [{ type: 'check', number: 1005, status: 'printed', printed: true }], 'Deleted 1 entry.'],
      ['two deposits', [{ type: 'deposit' }, { type: 'deposit' }], 'Deleted 2 entries.'],
    ])('tells what deleting %s gave back', async (_, stored, notice) => {
      await exec('UPDATE accounts SET next_check_number=1006 WHERE id=$1', [account])
      const ids: number[] = []
      for (const entry of stored) ids.push(await store(entry))
      const w = await openPage()
      await w.get('input[aria-label="Select all"]').trigger('click')
      await settle()
      await w.findAll('button').find((b) => b.text() === 'Delete selected')!.trigger('click')
      await settle()
      await dialogButton('Delete')
      await until(() => w.find('[role="status"]').exists())
      expect(noticeText(w)).toBe(notice)
      expect(w.text()).not.toContain('selected')
    })

    it('gives back two queued checks written together, 1005 then 1004, and the next check takes 1004', async () => {
      await exec('UPDATE accounts SET next_check_number=1004 WHERE id=$1', [account])
      const first = await createTransaction({ accountId: account, type: 'check', date: '2024-05-01', payee: 'A', memo: '', category: '', amountCents: 100 })
      const second = await createTransaction({ accountId: account, type: 'check', date: '2024-05-01', payee: 'B', memo: '', category: '', amountCents: 200 })
      const w = await openPage()
      await w.get('input[aria-label="Select all"]').trigger('click')
      await settle()
      expect(w.get('input[aria-label="Select all"]').element).toHaveProperty('checked', true)
      await w.findAll('button').find((b) => b.text() === 'Delete selected')!.trigger('click')
      await settle()
      expect(dialogLines()[1]).toBe('Unprinted check numbers 1005, 1004 will be freed for reuse if they are the latest issued.')
      const mark = await auditMark()
      await dialogButton('Delete')
      await until(() => w.find('[role="status"]').exists())
      expect(noticeText(w)).toBe('Deleted 2. Check numbers 1005, 1004 can be used again.')
      expect((await auditAfter(mark)).map((a) => [a.action, a.tx_id])).toEqual([
        ['entry_deleted', second.id],
        ['check_number_reused', second.id],
        ['entry_deleted', first.id],
        ['check_number_reused', first.id],
      ])
      expect((await getAccount(account))!.next_check_number).toBe(1004)
      expect(cells(w)).toEqual([['No transactions yet']])
      await w.get('[role="status"] button').trigger('click')
      expect(w.find('[role="status"]').exists()).toBe(false)
    })
  })

  describe('new entry', () => {
    it.each([
      ['0', 'Enter a valid amount'],
      ['0.00', 'Enter a valid amount'],
      ['ten', 'Enter a valid amount'],
      ['', 'Enter a valid amount'],
      ['1.234', 'An amount has at most two decimals'],
      ['1,00', 'Use a point for cents: 12.34'],
      ['$1 000,50', 'Use a point for cents: 12.34'],
    ])('refuses the amount %j', async (amount, text) => {
      const w = await openPage()
      await w.get('input[aria-label="Amount"]').setValue(amount)
      await w.get('form').trigger('submit')
      await settle()
      expect(w.get('[role="alert"]').text()).toBe(text)
      expect(await listTransactions()).toEqual([])
    })

    it('offers Check disabled and refuses it; adds a pending deposit and keeps type and date', async () => {
      const w = await openPage()
      const options = w.findAll('select[aria-label="Entry type"] option')
      expect(options.map((o) => [o.text(), o.attributes('disabled') !== undefined])).toEqual([
        ['Check', true],
        ['Deposit', false],
        ['Withdrawal', false],
        ['Epay/ACH', false],
        ['Transfer', false],
        ['Interest', false],
        ['Adjustment', false],
      ])
      await w.get('select[aria-label="Entry type"]').setValue('check')
      await w.get('input[aria-label="Amount"]').setValue('5')
      await w.get('form').trigger('submit')
      await settle()
      expect(w.get('[role="alert"]').text()).toBe('Use Write Check to create checks')

      await w.get('select[aria-label="Entry type"]').setValue('interest')
      await w.get('input[aria-label="Entry date"]').setValue('2024-06-30')
      await w.get('input[aria-label="Description / payee"]').setValue(' June interest ')
      await w.get('input[aria-label="Amount"]').setValue('1,234.56')
      await w.get('form').trigger('submit')
      await until(() => cells(w).length === 1 && cells(w)[0][0] === '2024-06-30')
      expect(w.find('[role="alert"]').exists()).toBe(false)
      expect(await listTransactions()).toMatchObject([
        { type: 'interest', date: '2024-06-30', payee: ' June interest ', memo: '', category: '', amount_cents: 123456, status: 'pending' },
      ])
      expect((w.get('input[aria-label="Amount"]').element as HTMLInputElement).value).toBe('')
      expect((w.get('input[aria-label="Description / payee"]').element as HTMLInputElement).value).toBe('')
      expect((w.get('select[aria-label="Entry type"]').element as HTMLSelectElement).value).toBe('interest')
      expect((w.get('input[aria-label="Entry date"]').element as HTMLInputElement).value).toBe('2024-06-30')
      expect(balanceText(w)).toBe('$1,334.56')
    })

    it('shows why an entry was not added and keeps what was typed', async () => {
      setTransport(async (command, headers, body) => {
        if (command === 'plugin:sql|batch') return { ok: false, contentType: 'text/plain', body: new TextEncoder().encode('database or disk is full') }
        return host().transport(command, headers, body)
      })
      const w = await openPage()
      await w.get('select[aria-label="Entry type"]').setValue('deposit')
      await w.get('input[aria-label="Description / payee"]').setValue('Payroll')
      await w.get('input[aria-label="Amount"]').setValue('12.50')
      await w.get('form').trigger('submit')
      await until(() => w.find('[role="alert"]').exists())
      expect(w.get('[role="alert"]').text()).toBe('database or disk is full')
      expect((w.get('input[aria-label="Amount"]').element as HTMLInputElement).value).toBe('12.50')
      expect((w.get('input[aria-label="Description / payee"]').element as HTMLInputElement).value).toBe('Payroll')
      expect(await listTransactions()).toEqual([])
    })

    it('selects the default account first, and takes entries for an inactive one', async () => {
      const spare = await newAccount({ name: 'Aardvark', is_active: 0 })
      const w = await openPage()
      expect((w.get('select[aria-label="Account"]').element as HTMLSelectElement).value).toBe(String(account))
      await w.get('select[aria-label="Account"]').setValue(String(spare))
      await settle()
      await w.get('input[aria-label="Amount"]').setValue('7')
      await w.get('form').trigger('submit')
      await until(() => cells(w)[0]?.[5] === '7.00')
      expect((await listTransactions({ accountId: spare })).map((r) => r.amount_cents)).toEqual([700])
    })
  })

  it('reprints a printed check: a PDF in the temporary folder, opened, and the check stays printed', async () => {
    const id = await store({ type: 'check', number: 1042, status: 'printed', printed: true, payee: 'Acme Plumbing', cents: 12500 })
    const w = await openPage()
    const mark = await auditMark()
    await press(w, id, 'Reprint')
    await until(() => readdirSync(host().tempDir).length === 1)
    const [file] = readdirSync(host().tempDir)
    expect(file).toMatch(/^check-1042-reprint-\d+\.pdf$/)
    for (let waited = 0; (await auditAfter(mark)).length === 0 && waited < 5000; waited += 50) await settle()
    expect(await invoke<string[]>('test:opened')).toContain(`${host().tempDir}/${file}`)
    expect(await auditAfter(mark)).toEqual([{ action: 'check_reprinted', account_id: null, tx_id: id, detail: '' }])
    const [row] = await query<TransactionRow>('SELECT * FROM transactions WHERE id=$1', [id])
    expect(row.status).toBe('printed')
    expect(row.printed_at).not.toBe('2024-05-02 10:00:00')
  })

  it('reprints once on a double click and adds one entry on a double click of Add', async () => {
    const id = await store({ type: 'check', number: 1043, status: 'printed', printed: true, payee: 'Acme', cents: 500 })
    const w = await openPage()
    const mark = await auditMark()
    const reprint = [...rowOf(w, id).querySelectorAll('button')].find((b) => b.textContent!.trim() === 'Reprint')! as HTMLButtonElement
    reprint.click()
    reprint.click()
    await w.get('input[aria-label="Amount"]').setValue('7')
    const add = w.findAll('button').find((b) => b.text() === 'Add')!.element as HTMLButtonElement
    add.click()
    add.click()
    await until(() => cells(w).length === 2 && !reprint.disabled)
    for (let waited = 0; (await auditAfter(mark)).length < 2 && waited < 5000; waited += 50) await settle()
    expect((await auditAfter(mark)).map((a) => a.action)).toEqual(expect.arrayContaining(['check_reprinted', 'entry_created']))
    expect((await auditAfter(mark)).filter((a) => a.action === 'check_reprinted')).toHaveLength(1)
    expect(readdirSync(host().tempDir).filter((file) => file.startsWith('check-1043-reprint-'))).toHaveLength(1)
    expect(await listTransactions({ accountId: account })).toHaveLength(2)
  })

  it('shows why a reprint failed', async () => {
    const id = await store({ type: 'check', number: 1044, status: 'printed', printed: true, payee: 'Acme', cents: 500 })
    setTransport(async (command, headers, body) => {
      if (command === 'plugin:opener|open_path') return { ok: false, contentType: 'text/plain', body: new TextEncoder().encode('no viewer for PDF files') }
      return host().transport(command, headers, body)
    })
    const w = await openPage()
    await press(w, id, 'Reprint')
    await until(() => w.find('[role="alert"]').exists())
    expect(w.get('[role="alert"]').text()).toBe('no viewer for PDF files')
  })

  it('says so when a reprinted check could not draw its signature', async () => {
    const signed = await newAccount({ name: 'Signed', signature_data_url: dataUrl(pngBytes(100_000, 100_000, new Uint8Array(10))) })
    const id = await store({ type: 'check', number: 2001, status: 'printed', printed: true, payee: 'Acme', cents: 500 }, signed)
    const w = await openPage()
    await w.get('select[aria-label="Account"]').setValue(String(signed))
    await settle()
    await press(w, id, 'Reprint')
    await until(() => w.find('[role="status"]').exists())
    expect(w.get('[role="status"] span').text()).toBe(`Check #2001 reprinted. ${SIGNATURE_NOT_DRAWN}`)
  })

  it('selects, searches and deletes over more entries than one screen reads', async () => {
    const rows: string[] = []
    for (let i = 0; i < 2 * SCREEN_ROWS + 10; i++) rows.push(`(${account},'deposit','2024-05-01','${i % 3 === 0 ? 'Rent' : 'Other'} ${i}',100,'pending')`)
    await exec(`INSERT INTO transactions(account_id,type,date,payee,amount_cents,status) VALUES ${rows.join(',')}`)
    const w = await openPage()
    expect(w.get('table').attributes('aria-rowcount')).toBe(String(rows.length + 1))
    expect(balanceText(w)).toBe('$310.00')
    await w.get('input[aria-label="Select all"]').trigger('click')
    await until(() => w.text().includes(`${rows.length} selected`))
    expect(w.get('input[aria-label="Select all"]').element).toHaveProperty('checked', true)

    // The search keeps the selected rows it still shows, the last one included.
    await w.get('input[type="search"]').setValue('rent')
    const rent = Math.ceil(rows.length / 3)
    await until(() => w.text().includes(`${rent} selected`))
    expect(w.get('input[aria-label="Select all"]').element).toHaveProperty('checked', true)
    await w.findAll('button').find((b) => b.text() === 'Delete selected')!.trigger('click')
    await until(() => dialog() !== null)
    expect(dialog()!.textContent).toContain(`Delete ${rent} entries?`)
    await dialogButton('Delete')
    await until(() => noticeText(w) === `Deleted ${rent} entries.`)
    expect((await listTransactions({ accountId: account })).map((row) => row.payee)).not.toContain('Rent 0')
    expect(await listTransactions({ accountId: account })).toHaveLength(rows.length - rent)
  })

  it('shows only the latest load when an earlier one answers after it', async () => {
    await store({ payee: 'Old entry' })
    const w = await openPage()
    // The first register read after this answers only when released.
    const held = holdAnswer(host(), (command, body) => command === 'plugin:sql|select' && body.includes('FROM transactions'))
    await w.get('input[type="search"]').setValue('e')
    await until(() => held.holding)
    await store({ payee: 'New entry' })
    await w.get('input[type="search"]').setValue('en')
    await until(() => cells(w).length === 2)
    held.release()
    await settle()
    expect(cells(w).map((r) => r[3])).toEqual(['New entry', 'Old entry'])
  })
})
