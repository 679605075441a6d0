// @vitest-environment happy-dom
// The accounts page over the real host core: the form's checks in their
// order, the amounts and account numbers it takes, editing, the duplicate
// notice and the signature image.
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { oldAccount, ROUTING } from '../test/accountFixtures'
import { useFileHost } from '../test/fileHost'
import { settle } from '../test/settle'
import { getAccount, listAccounts, type AccountRow } from '../lib/accounts/accounts'
import { invoke } from '../lib/core/host'
import { decryptField } from '../lib/core/crypto'
import { exec } from '../lib/core/repo'
import AccountsPage from './AccountsPage.vue'
import { jpegBytes, pngBytes } from '../test/images'
import { SIGNATURE_NOT_PRINTABLE } from '../lib/checks/signature'

const host = useFileHost()

let page: VueWrapper | undefined
beforeEach(async () => {
  await exec('DELETE FROM transactions')
  await exec('DELETE FROM accounts')
})
afterEach(() => {
  vi.restoreAllMocks()
  page?.unmount()
  page = undefined
  document.body.innerHTML = ''
})

async function openPage(): Promise<VueWrapper> {
  page = mount(AccountsPage, { attachTo: document.body })
  await settle()
  return page
}

const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)
const click = async (w: VueWrapper, label: string) => {
  await button(w, label)!.trigger('click')
  await settle()
}

/** The control a label names, by the label's text. */
function field(w: VueWrapper, label: string) {
  const found = w.findAll('label').find((l) => l.text() === label)
  if (!found) throw new Error(`no label ${label}`)
  const id = found.attributes('for')
  return id ? w.get(`[id="${id}"]`) : found.get('input')
}

async function fill(w: VueWrapper, values: Record<string, string>) {
  for (const [label, value] of Object.entries(values)) await field(w, label).setValue(value)
}

const errorText = (w: VueWrapper) => (w.find('[role="alert"]').exists() ? w.get('[role="alert"]').text() : '')

/** Submits and waits until the form has closed or shows an error. */
async function submit(w: VueWrapper): Promise<string> {
  await w.get('form').trigger('submit')
  for (let waited = 0; waited < 5000; waited += 10) {
    await settle()
    if (!w.find('form').exists() || errorText(w) !== '') break
  }
  return errorText(w)
}

const VALID = {
  'Account nickname': 'Operating',
  Name: 'Ann Lee',
  'Bank name': 'First Prairie Bank',
  'Routing number': ROUTING,
  'Account number': '1234-5678',
  'Confirm account number': '1234-5678',
}

async function newForm(values: Record<string, string> = VALID): Promise<VueWrapper> {
  const w = await openPage()
  await click(w, 'Add account')
  await fill(w, values)
  return w
}

const tableRows = (w: VueWrapper) => w.findAll('tbody tr').map((tr) => tr.findAll('td').map((td) => td.text()))
const PRINT_ADDRESS = "Print the bank's address on checks"
const PRINT_WEBSITE = "Print the bank's web address on checks"

describe('AccountsPage', () => {
  it('lists no account, then opens an empty form for a new one', async () => {
    const w = await openPage()
    expect(w.get('h1').text()).toBe('Bank Accounts')
    expect(tableRows(w)).toEqual([['No accounts yet']])
    await click(w, 'Add account')
    expect(button(w, 'Add account')).toBeUndefined()
    expect(w.get('h2').text()).toBe('New account')
    expect(w.text()).toContain('adding a new account')
    expect((field(w, 'Next check number').element as HTMLInputElement).value).toBe('1001')
    expect((field(w, 'Opening balance').element as HTMLInputElement).value).toBe('0.00')
    expect((field(w, 'Type').element as HTMLSelectElement).value).toBe('checking')
    expect((field(w, PRINT_ADDRESS).element as HTMLInputElement).checked).toBe(true)
    expect((field(w, PRINT_WEBSITE).element as HTMLInputElement).checked).toBe(false)
  })

  it('runs its checks in their order, each text once, and saves when all pass', async () => {
    const w = await openPage()
    await click(w, 'Add account')
    await click(w, '+ Add another account holder')
    await w.get('input[aria-label="Additional holder 1"]').setValue('   ')
    await fill(w, { 'Bank web address': 'ftp://files.example.com', 'Opening balance': 'ten dollars' })
    await field(w, PRINT_WEBSITE).setValue(true)

    const fixes: Array<() => Promise<unknown>> = [
      () => fill(w, { 'Account nickname': 'Operating', Name: 'Ann Lee', 'Bank name': 'First Prairie Bank', 'Routing number': '123456789' }),
      () => fill(w, { 'Routing number': ROUTING }),
      () => fill(w, { 'Account number': '1234-5678' }),
      () => fill(w, { 'Confirm account number': '1234-5678' }),
      () => w.get('input[aria-label="Additional holder 1"]').setValue(''),
      () => fill(w, { 'Bank web address': '' }),
      () => field(w, PRINT_WEBSITE).setValue(false),
      () => fill(w, { 'Opening balance': '10' }),
    ]
    const texts = [await submit(w)]
    for (const fix of fixes) {
      await fix()
      texts.push(await submit(w))
    }
    expect(texts).toEqual([
      "Account nickname, the account holder's Name and Bank name are required",
      'Routing number must be 9 digits and pass the ABA checksum',
      'Account number must be 4-17 digits',
      'Account numbers do not match',
      'Each additional account holder needs a name',
      'Use a web address that starts with http:// or https://',
      'Enter the bank web address, or turn off printing it on checks',
      'Opening balance is not a valid amount',
      '',
    ])
    expect(w.find('form').exists()).toBe(false)
    const [saved] = await listAccounts(true)
    expect(saved).toMatchObject({ name: 'Operating', co_holders: '[]', opening_balance_cents: 1000, account_last4: '5678' })
  })

  it.each<[string, number | null, string?]>([
    ['1,234.5', 123450],
    ['$1,000', 100000],
    ['0.07', 7],
    ['.5', 50],
    ['-5.00', null],
    ['1.234', null, 'An amount has at most two decimals'],
    ['1.234,50', null, 'Use a point for cents: 12.34'],
    ['', null],
  ])('reads the opening balance %j as %j cents', async (text, cents, refusal = 'Opening balance is not a valid amount') => {
    const w = await newForm()
    await fill(w, { 'Opening balance': text })
    expect(await submit(w)).toBe(cents === null ? refusal : '')
    expect((await listAccounts(true)).map((a) => a.opening_balance_cents)).toEqual(cents === null ? [] : [cents])
  })

  it.each([
    ['123', false],
    ['1234', true],
    ['12345678901234567', true],
    ['123456789012345678', false],
    ['1234 5678', false],
    ['1234a678', false],
    ['1234-5678', true],
    ['----', false],
    ['-----------------', false],
    ['---1', true],
  ])('takes the account number %j: %s', async (number, accepted) => {
    const w = await newForm({ ...VALID, 'Account number': number, 'Confirm account number': number })
    expect(await submit(w)).toBe(accepted ? '' : 'Account number must be 4-17 digits')
    const saved = await listAccounts(true)
    expect(saved).toHaveLength(accepted ? 1 : 0)
    if (accepted) expect(await decryptField(saved[0].account_number_enc)).toBe(number)
  })

  it('stores the printed texts composed and without invisible characters', async () => {
    const w = await newForm({ ...VALID, Name: 'Jose\u0301 Garci\u0301a\u200b', 'Bank name': 'First\u00ad Prairie Bank' })
    expect(await submit(w)).toBe('')
    const [saved] = await listAccounts(true)
    expect(saved).toMatchObject({ holder_name: 'José García', bank_name: 'First Prairie Bank' })
  })

  it.each([
    ['Name', "The account holder's name"],
    ['Bank name', 'The bank name'],
    ['Account nickname', 'The nickname'],
  ])('refuses a direction control in %j, naming the field', async (label, named) => {
    const w = await newForm({ ...VALID, [label]: 'Acme \u202ednuf\u202c Ltd' })
    expect(await submit(w)).toMatch(new RegExp(`^${named} holds a text direction control character \\(U\\+202E\\)`))
    expect(await listAccounts(true)).toEqual([])
  })

  it('takes a nickname of 60 characters and refuses one of 61', async () => {
    const w = await newForm({ ...VALID, 'Account nickname': 'n'.repeat(61) })
    expect(await submit(w)).toBe('The nickname must be at most 60 characters')
    await fill(w, { 'Account nickname': 'n'.repeat(60) })
    expect(await submit(w)).toBe('')
    expect((await listAccounts(true)).map((a) => a.name)).toEqual(['n'.repeat(60)])
  })

  it('hides the account numbers and ignores pasting into them', async () => {
    const w = await newForm()
    for (const label of ['Account number', 'Confirm account number']) {
      const input = field(w, label)
      expect(input.attributes()).toMatchObject({ type: 'password', autocomplete: 'off' })
      const paste = new Event('paste', { cancelable: true })
      input.element.dispatchEvent(paste)
      expect(paste.defaultPrevented).toBe(true)
    }
  })

  it('edits without a typed number, keeping the stored one; a typed number must be confirmed', async () => {
    const w = await newForm({ ...VALID, 'Opening balance': '12345.67' })
    await submit(w)
    const [stored] = await listAccounts(true)
    await click(w, 'Edit')
    expect(w.get('h2').text()).toBe('Edit account: Operating')
    expect(w.text()).toContain('changing an existing account')
    expect((field(w, 'Opening balance').element as HTMLInputElement).value).toBe('12345.67')
    await fill(w, { 'Account nickname': 'Household', 'Confirm account number': 'ignored' })
    expect(await submit(w)).toBe('')
    const kept = (await getAccount(stored.id)) as AccountRow
    expect(kept).toMatchObject({ name: 'Household', account_number_enc: stored.account_number_enc, account_last4: '5678' })

    await click(w, 'Edit')
    await fill(w, { 'New account number (leave blank to keep)': '9999-0000', 'Confirm account number': '9999-000' })
    expect(await submit(w)).toBe('Account numbers do not match')
    await fill(w, { 'Confirm account number': '9999-0000' })
    expect(await submit(w)).toBe('')
    expect(await decryptField((await getAccount(stored.id))!.account_number_enc)).toBe('9999-0000')
  })

  it('shows the duplicate message and saves nothing; the field keeps the normalised web address', async () => {
    await newForm().then(submit)
    page!.unmount()
    const w = await newForm({ ...VALID, 'Account nickname': 'Again', 'Account number': '12345678', 'Confirm account number': '12345678' })
    await fill(w, { 'Bank web address': 'WWW.FirstPrairie.example/' })
    expect(await submit(w)).toBe(
      'That routing and account number are already set up as "Operating". The same account can only be added once.',
    )
    expect((field(w, 'Bank web address').element as HTMLInputElement).value).toBe('https://www.firstprairie.example')
    expect((await listAccounts(true)).map((a) => a.name)).toEqual(['Operating'])
  })

  it('brings the red box into view and gives the first field at fault the focus', async () => {
    const scrolled: Element[] = []
    vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(function (this: HTMLElement) {
      scrolled.push(this)
    })
    const w = await newForm({ ...VALID, Name: '' })
    const cases: Array<[() => Promise<unknown>, string, () => Element]> = [
      [async () => {}, "Account nickname, the account holder's Name and Bank name are required", () => field(w, 'Name').element],
      [() => fill(w, { Name: 'Ann Lee', 'Routing number': '123' }), 'Routing number must be 9 digits and pass the ABA checksum', () => field(w, 'Routing number').element],
      [() => fill(w, { 'Routing number': ROUTING, 'Confirm account number': '1' }), 'Account numbers do not match', () => field(w, 'Confirm account number').element],
      [
        async () => {
          await fill(w, { 'Confirm account number': '1234-5678' })
          await click(w, '+ Add another account holder')
          await click(w, '+ Add another account holder')
          await w.get('input[aria-label="Additional holder 2"]').setValue('  ')
        },
        'Each additional account holder needs a name',
        () => w.get('input[aria-label="Additional holder 2"]').element,
      ],
      [() => w.get('input[aria-label="Additional holder 2"]').setValue(''), '', () => document.body],
    ]
    for (const [act, text, target] of cases) {
      await act()
      scrolled.length = 0
      expect(await submit(w)).toBe(text)
      if (text === '') break
      expect(document.activeElement).toBe(target())
      expect(scrolled).toContain(w.get('[role="alert"]').element)
    }
  })

  it('refuses at Save a next check number the register already holds, and points at it', async () => {
    const w = await newForm()
    await submit(w)
    const [account] = await listAccounts(true)
    await exec("INSERT INTO transactions(account_id,type,check_number,date,amount_cents,status) VALUES($1,'check',1001,'2026-03-05',100,'queued')", [account.id])
    await exec('UPDATE accounts SET next_check_number=1002 WHERE id=$1', [account.id])
    await w.unmount()
    const again = await openPage()
    await click(again, 'Edit')
    await fill(again, { 'Next check number': '1001' })
    expect(await submit(again)).toBe("Check number 1001 is already used in this account's register. Enter a next check number that is not used yet.")
    expect(document.activeElement).toBe(field(again, 'Next check number').element)
    expect((await getAccount(account.id))!.next_check_number).toBe(1002)
    await fill(again, { 'Next check number': '1002' })
    expect(await submit(again)).toBe('')
  })

  it('drops an empty co-holder row and keeps the named ones with their joiners', async () => {
    const w = await newForm()
    for (let i = 0; i < 3; i++) await click(w, '+ Add another account holder')
    expect(button(w, '+ Add another account holder')).toBeUndefined()
    expect(w.text()).toContain('for example "and Maria Lopez".')
    await w.get('select[aria-label="Joiner for holder 2"]').setValue('or')
    await w.get('input[aria-label="Additional holder 1"]').setValue('  Bo Lee ')
    await w.get('input[aria-label="Additional holder 3"]').setValue('Cy Lee')
    expect(await submit(w)).toBe('')
    expect((await listAccounts(true))[0].co_holders).toBe('[{"joiner":"or","name":"Bo Lee"},{"joiner":"and","name":"Cy Lee"}]')
    expect(tableRows(w)[0][1]).toBe('Ann Lee or Bo Lee and Cy Lee')
  })

  it('lists the default first with its badge, dims inactive accounts and switches them', async () => {
    await newForm({ ...VALID, 'Account nickname': 'Zed' }).then(submit)
    page!.unmount()
    const w = await newForm({ ...VALID, 'Account nickname': 'Alpha', 'Account number': '5555', 'Confirm account number': '5555' })
    await fill(w, { 'Bank web address': 'bank.example' })
    await field(w, 'Default account').setValue(true)
    expect(await submit(w)).toBe('')
    expect(tableRows(w).map((r) => r.slice(0, 5))).toEqual([
      ['Alpha default', 'Ann Lee', 'First Prairie Bankbank.example ↗', '···555', '1001'],
      ['Zed', 'Ann Lee', 'First Prairie Bank', '···5678', '1001'],
    ])
    await w.findAll('tbody tr')[1].findAll('button')[1].trigger('click')
    await settle()
    expect(w.findAll('tbody tr')[1].classes()).toContain('opacity-50')
    expect(w.findAll('tbody tr')[1].text()).toContain('Activate')
    expect((await listAccounts()).map((a) => a.name)).toEqual(['Alpha'])
  })

  it('names the accounts that share their numbers when it opens', async () => {
    await oldAccount('Old One', '4444-1111')
    await oldAccount('Old Two', '44441111')
    const w = await openPage()
    expect(w.get('.bg-amber-50').findAll('p').map((p) => p.text())).toEqual([
      'These accounts share the same routing and account number:',
      '"Old Two" and "Old One". Deactivate or correct one of them.',
    ])
    await click(w, 'Add account')
    expect(w.find('.bg-amber-50').exists()).toBe(false)
  })

  describe('signature image', () => {
    // Answers the next file dialog with a file of these bytes under that name.
    async function choose(w: VueWrapper, name: string, bytes: Uint8Array) {
      const path = join(host().home, name)
      writeFileSync(path, bytes)
      await invoke('test:script_open', { answer: path })
      await click(w, 'Choose image…')
    }
    // A PNG with bytes after its end, as large as asked.
    const pngOf = (size: number) => {
      const png = pngBytes(20, 10)
      return Buffer.concat([png, Buffer.alloc(size - png.length)])
    }
    const sevens = (size: number) => new Uint8Array(size).fill(7)

    it.each<[string, Uint8Array, string, string]>([
      ['sig.png', pngOf(500_000), 'image/png', ''],
      ['sig.PNG', pngOf(500_001), 'image/png', 'Signature image must be under 500KB'],
      ['sig.jpeg', jpegBytes(), 'image/jpeg', ''],
      ['sig.gif', new TextEncoder().encode('GIF89a\u0001\u0000\u0001\u0000'), '', SIGNATURE_NOT_PRINTABLE],
      ['sig.png', sevens(10), '', SIGNATURE_NOT_PRINTABLE],
      ['sig.png', pngBytes(16000, 4000, new Uint8Array(10)), '', SIGNATURE_NOT_PRINTABLE],
      ['sig.pdf', sevens(10), '', 'Signature must be an image'],
    ])('%s of %i bytes: %j', async (name, bytes, type, text) => {
      const w = await newForm()
      await choose(w, name, bytes)
      expect(errorText(w)).toBe(text)
      const preview = w.find('img[alt="Signature"]')
      expect(preview.exists()).toBe(text === '')
      if (text === '') expect(preview.attributes('src')).toBe(`data:${type};base64,${Buffer.from(bytes).toString('base64')}`)
    })

    it('keeps the image chosen before a refused one or a cancelled dialog, and saves it', async () => {
      const w = await newForm()
      const png = pngBytes(4, 2)
      await choose(w, 'sig.png', png)
      await choose(w, 'notes.txt', sevens(4))
      expect(errorText(w)).toBe('Signature must be an image')
      await invoke('test:script_open', { answer: null })
      await click(w, 'Choose image…')
      expect(await submit(w)).toBe('')
      expect((await listAccounts(true))[0].signature_data_url).toBe(`data:image/png;base64,${png.toString('base64')}`)
    })

    it('clears the refusal of a file once a printable image is chosen', async () => {
      const w = await newForm()
      await choose(w, 'sig.png', sevens(10))
      expect(errorText(w)).toBe(SIGNATURE_NOT_PRINTABLE)
      const png = pngBytes(4, 2)
      await choose(w, 'sig.png', png)
      expect(errorText(w)).toBe('')
      expect(w.get('img[alt="Signature"]').attributes('src')).toBe(`data:image/png;base64,${Buffer.from(png).toString('base64')}`)
    })
  })
})
