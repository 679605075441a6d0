// Writing a check against the real host core: register entry, contact link,
// the printed file and its marking.
import { readdirSync } from 'node:fs'
import { afterEach, describe, expect, it } from 'vitest'
import { useHostWithoutFont } from '../../test/bareHost'
import { TEXT_FONTS_UNREADABLE } from '../documents/textFonts'
import { micrCharacters, pdfPages, pdfText } from '../../test/pdfText'
import { printRun } from '../../test/printRun'
import { dataUrl, pngBytes } from '../../test/images'
import type { CheckForm } from './writeCheck'
import { stopRuns } from '../../test/freshRun'
import { rejectionText } from '../../test/rejection'

const OPENED = 'Opened in your PDF viewer. Print at actual size (100%, no fit to page).'

const cleanups: Array<() => void> = []
afterEach(async () => {
  await stopRuns()
  cleanups.splice(0).forEach((cleanup) => cleanup())
})

const written = (success: string) => ({ written: true, success, error: '' })

function form(accountId: number, overrides: Partial<CheckForm> = {}): CheckForm {
  return {
    accountId,
    date: '2026-03-05',
    payee: '  Acme Plumbing ',
    amountText: '1,234.56',
    memo: ' Invoice 77',
    pickedContactId: null,
    saveNewPayees: true,
    ...overrides,
  }
}

/** Submits as the page does, with the account row it holds. */
async function submit(checkForm: CheckForm, printNow: boolean) {
  // Loaded by printRun already: the same modules the run's host answers.
  const { submitCheck } = await import('./writeCheck')
  const { getAccount } = await import('../accounts/accounts')
  return submitCheck(checkForm, (await getAccount(checkForm.accountId))!, printNow)
}

describe('submitCheck', () => {
  it('queues one check with the next number, saves the new payee as a contact and links it', async () => {
    const { fixtures, register, accounts, contacts, opened, audit } = await printRun()
    const accountId = await fixtures.newAccount({ next_check_number: 2045 })
    const mark = await audit.auditMark()
    expect(await submit(form(accountId), false)).toEqual(written('Added to print queue.'))

    const rows = await register.listTransactions()
    expect(rows).toHaveLength(1)
    const [row] = rows
    expect(row).toMatchObject({
      account_id: accountId,
      type: 'check',
      check_number: 2045,
      date: '2026-03-05',
      payee: 'Acme Plumbing',
      memo: ' Invoice 77',
      category: '',
      amount_cents: 123456,
      status: 'queued',
      printed_at: null,
    })
    const saved = await contacts.listContacts()
    expect(saved.map((c) => c.name)).toEqual(['Acme Plumbing'])
    expect(row.contact_id).toBe(saved[0].id)
    expect((await accounts.getAccount(accountId))!.next_check_number).toBe(2046)
    expect((await audit.auditAfter(mark)).map((a) => a.action)).toEqual(['contact_created', 'check_created'])
    expect(await opened()).toEqual([])
  })

  it.each<[string, Partial<CheckForm>, 'picked' | 'same name' | 'new' | 'none']>([
    ['a picked contact is linked as it is, even under another spelling', { pickedContactId: -1, payee: 'ACME plumbing inc' }, 'picked'],
    ['a retyped payee matching a saved name links that contact', { payee: 'acme plumbing' }, 'same name'],
    ['a retyped payee of a new name is saved and linked', { payee: 'Bolt Electric' }, 'new'],
    ['a retyped payee with saving off links nothing', { payee: 'Bolt Electric', saveNewPayees: false }, 'none'],
    ['a picked contact is linked with saving off', { pickedContactId: -1, saveNewPayees: false }, 'picked'],
  ])('%s', async (_, overrides, linked) => {
    const { fixtures, register, contacts } = await printRun()
    const accountId = await fixtures.newAccount()
    const acme = await contacts.saveContact({ ...contacts.emptyContact(), name: 'Acme Plumbing', city: 'Reno' })
    const picked = await contacts.saveContact({ ...contacts.emptyContact(), name: 'Picked Payee' })
    const pickedContactId = overrides.pickedContactId === -1 ? picked : null
    await submit(form(accountId, { ...overrides, pickedContactId }), false)

    const [row] = await register.listTransactions()
    const names = (await contacts.listContacts()).map((c) => c.name)
    if (linked === 'picked') expect(row.contact_id).toBe(picked)
    if (linked === 'same name') expect(row.contact_id).toBe(acme)
    if (linked === 'none') expect(row.contact_id).toBeNull()
    if (linked === 'new') {
      const bolt = (await contacts.listContacts()).find((c) => c.name === 'Bolt Electric')!
      expect(row.contact_id).toBe(bolt.id)
    } else expect(names).toEqual(['Acme Plumbing', 'Picked Payee'])
  })

  it('prints at once: opens check-{number}, marks the check printed and reads as typed', async () => {
    const { fixtures, register, opened, host, audit } = await printRun()
    const accountId = await fixtures.newAccount({ holder_name: 'Ann Lee', accountNumber: '12-345 67' })
    const mark = await audit.auditMark()
    expect(await submit(form(accountId), true)).toEqual(written(`Check #1001 printed. ${OPENED}`))

    const [row] = await register.listTransactions()
    expect(row.status).toBe('printed')
    expect(row.printed_at).not.toBeNull()
    expect((await audit.auditAfter(mark)).map((a) => [a.action, a.tx_id])).toEqual([
      ['contact_created', null],
      ['check_created', row.id],
      ['check_printed', row.id],
    ])
    const files = await opened()
    expect(files).toHaveLength(1)
    expect(files[0]).toMatch(new RegExp(`^${host.tempDir}/check-1001-\\d+\\.pdf$`))
    const text = await pdfText(files[0])
    expect(text).toContain('Ann Lee')
    expect(text).toContain('Acme Plumbing')
    expect(text).toContain('**1,234.56**')
    expect(text).toContain('One Thousand Two Hundred Thirty-Four and 56/100 *')
    expect(text).toContain('03/05/2026')
    expect(text).toContain('Invoice 77')
    expect(micrCharacters(text)).toContain(`C001001CA${fixtures.ROUTING}A12D34567C`)
  })

  it('prints at once with the paper settings read once and the entry as written, never read back', async () => {
    const { fixtures, host } = await printRun()
    const accountId = await fixtures.newAccount()
    const { setTransport } = await import('../core/host')
    const reads: string[] = []
    setTransport((command, headers, body) => {
      if (command === 'plugin:sql|select') reads.push(new TextDecoder().decode(body))
      return host.transport(command, headers, body)
    })
    expect(await submit(form(accountId), true)).toEqual(written(`Check #1001 printed. ${OPENED}`))
    expect(reads.filter((sql) => sql.includes("FROM settings WHERE key='paper'"))).toHaveLength(1)
    expect(reads.filter((sql) => sql.includes('FROM transactions'))).toEqual([])
  })

  it('leaves a check whose account number is too long for the MICR line queued and says why', async () => {
    const { fixtures, register, opened, host } = await printRun()
    const accountId = await fixtures.newAccount({ accountNumber: '12345678901234567890' })
    expect(await submit(form(accountId), true)).toEqual({
      written: true,
      success: '',
      error: 'Check #1001 was added to the print queue, but it could not be printed: Account number too long for the MICR on-us field',
    })

    const [row] = await register.listTransactions()
    expect(row).toMatchObject({ check_number: 1001, status: 'queued', printed_at: null })
    expect(await opened()).toEqual([])
    expect(readdirSync(host.tempDir)).toEqual([])
  })

  it('says so when the MICR font is missing and the check was drawn in the fallback font', async () => {
    cleanups.push(useHostWithoutFont())
    const { fixtures, register } = await printRun()
    const accountId = await fixtures.newAccount({ next_check_number: 310 })
    expect(await submit(form(accountId), true)).toEqual(written(`Check #310 printed. ${OPENED} (MICR font missing - fallback used)`))
    expect((await register.listTransactions())[0].status).toBe('printed')
  })

  it('prints a check whose signature image cannot be drawn and says what it lacks', async () => {
    const { fixtures, register } = await printRun()
    const { SIGNATURE_NOT_DRAWN } = await import('./renderCheck')
    const accountId = await fixtures.newAccount({ signature_data_url: dataUrl(pngBytes(100_000, 100_000, new Uint8Array(10))) })
    expect(await submit(form(accountId), true)).toEqual(written(`Check #1001 printed. ${OPENED} ${SIGNATURE_NOT_DRAWN}`))
    expect((await register.listTransactions())[0].status).toBe('printed')
  })

  it('takes the number the database hands out, not the one the page showed', async () => {
    const { fixtures, register } = await printRun()
    const accountId = await fixtures.newAccount()
    // Another check of the account written in between.
    await register.createTransaction({ accountId, type: 'check', date: '2026-03-04', payee: 'Other', memo: '', category: '', amountCents: 100 })
    expect(await submit(form(accountId), true)).toEqual(written(`Check #1002 printed. ${OPENED}`))
  })

  it('says a check whose document the viewer could not open is in the print queue', async () => {
    const { fixtures, register, host } = await printRun()
    const accountId = await fixtures.newAccount({ next_check_number: 1207 })
    const { setTransport } = await import('../core/host')
    setTransport(async (command, headers, body) => {
      if (command === 'plugin:opener|open_path') return { ok: false, contentType: 'text/plain', body: new TextEncoder().encode('no application opens PDF files') }
      return host.transport(command, headers, body)
    })
    expect(await submit(form(accountId), true)).toEqual({
      written: true,
      success: '',
      error: 'Check #1207 was added to the print queue, but it could not be printed: no application opens PDF files',
    })
    expect((await register.listTransactions())[0]).toMatchObject({ check_number: 1207, status: 'queued' })
  })

  it.each([
    ['payee', { payee: 'Tanaka 日本 Trading' }, {}, 'The payee holds characters that cannot be printed: 日本'],
    ['memo', { memo: 'Thanks 🙂🙂 ok' }, {}, 'The memo holds characters that cannot be printed: 🙂'],
    ['holder', {}, { holder_name: '王小明' }, "The account holder's name holds characters that cannot be printed: 王小明"],
    ['bank line', {}, { bank_city: '東京' }, "The bank's address holds characters that cannot be printed: 東京"],
  ])('refuses a check whose %s cannot be printed before it takes a number or saves a contact', async (_, typed, account, text) => {
    const { fixtures, register, accounts, contacts, opened } = await printRun()
    const accountId = await fixtures.newAccount({ next_check_number: 500, ...account })
    for (const printNow of [true, false])
      expect(await submit(form(accountId, typed), printNow)).toEqual({ written: false, success: '', error: text })
    expect(await register.listTransactions()).toEqual([])
    expect(await contacts.listContacts()).toEqual([])
    expect((await accounts.getAccount(accountId))!.next_check_number).toBe(500)
    expect(await opened()).toEqual([])
  })

  it.each([
    ['payee', { payee: 'Acme \u202ednuf gnimoH\u202c Ltd' }, 'The payee'],
    ['memo', { memo: 'Rent \u202e0202 rebmeceD\u202c' }, 'The memo'],
  ])('refuses a direction control in the %s before it takes a number or saves a contact', async (_, typed, field) => {
    const { fixtures, register, accounts, contacts } = await printRun()
    const accountId = await fixtures.newAccount({ next_check_number: 700 })
    const outcome = await submit(form(accountId, typed), true)
    expect(outcome.written).toBe(false)
    expect(outcome.error).toMatch(new RegExp(`^${field} holds a text direction control character \\(U\\+202E\\)`))
    expect(await register.listTransactions()).toEqual([])
    expect(await contacts.listContacts()).toEqual([])
    expect((await accounts.getAccount(accountId))!.next_check_number).toBe(700)
  })

  it('refuses a spreadsheet row pasted as payee before it takes a number or saves a contact', async () => {
    const { fixtures, register, accounts, contacts } = await printRun()
    const accountId = await fixtures.newAccount({ next_check_number: 700 })
    const outcome = await submit(form(accountId, { payee: 'Pacific Gas\t245.00' }), true)
    expect(outcome).toEqual({ written: false, success: '', error: register.PAYEE_HOLDS_TAB })
    expect(await register.listTransactions()).toEqual([])
    expect(await contacts.listContacts()).toEqual([])
    expect((await accounts.getAccount(accountId))!.next_check_number).toBe(700)
  })

  it('refuses to print at once with paper settings that cannot print, before a number is taken; the queue takes the check', async () => {
    const { fixtures, register, accounts, paperStore, printQueue, opened } = await printRun()
    const { PAPER_DEFAULTS } = await import('./paper')
    await paperStore.savePaperSettings({ ...PAPER_DEFAULTS, micrFontSize: 0 })
    const accountId = await fixtures.newAccount({ next_check_number: 800 })
    const refused = { written: false, success: '', error: 'MICR font size must be a number from 8 to 16 points' }
    expect(await submit(form(accountId), true)).toEqual(refused)
    expect(await register.listTransactions()).toEqual([])
    expect((await accounts.getAccount(accountId))!.next_check_number).toBe(800)
    expect(await submit(form(accountId), false)).toEqual(written('Added to print queue.'))
    expect(await rejectionText(printQueue.printAll())).toBe(refused.error)
    expect((await register.listTransactions())[0]).toMatchObject({ check_number: 800, status: 'queued' })
    expect(await opened()).toEqual([])
  })

  it.each([
    ['a payee of 61 characters that would print over the amount', { payee: 'NORTHWESTERN REGIONAL MUNICIPAL WATER & SEWER AUTHORITY DEPT.' }, 'PAYEE_TOO_LONG'],
    ['a memo that would run through the signature line', { memo: 'Invoice 2026-0412 for the plumbing work at the lake house' }, 'MEMO_TOO_LONG'],
  ] as const)('refuses %s before it takes a number, printing or queueing', async (_, typed, key) => {
    const { fixtures, register, accounts, contacts } = await printRun()
    const texts = await import('./renderCheck')
    const accountId = await fixtures.newAccount({ next_check_number: 900 })
    for (const printNow of [true, false])
      expect(await submit(form(accountId, typed), printNow)).toEqual({ written: false, success: '', error: texts[key] })
    expect(await register.listTransactions()).toEqual([])
    expect(await contacts.listContacts()).toEqual([])
    expect((await accounts.getAccount(accountId))!.next_check_number).toBe(900)
  })

  it('stores, matches and prints a payee typed decomposed or with invisible characters as the one name it shows', async () => {
    const { fixtures, register, contacts, opened } = await printRun()
    const accountId = await fixtures.newAccount()
    const jose = await contacts.saveContact({ ...contacts.emptyContact(), name: 'José García' })
    await submit(form(accountId, { payee: 'José García'.normalize('NFD'), memo: 'Har\u200bbor\u00ad fix' }), true)
    await submit(form(accountId, { payee: 'Har\u200bbor Plumbing' }), false)
    const [harbor, josé] = await register.listTransactions()
    expect(josé).toMatchObject({ payee: 'José García', memo: 'Harbor fix', contact_id: jose })
    expect(harbor.payee).toBe('Harbor Plumbing')
    expect((await contacts.listContacts()).map((c) => c.name)).toEqual(['Harbor Plumbing', 'José García'])
    expect((await contacts.searchContacts('José'.normalize('NFD'))).map((c) => c.name)).toEqual(['José García'])
    expect((await contacts.searchContacts('Harbor')).map((c) => c.name)).toEqual(['Harbor Plumbing'])
    expect((await register.listTransactions({ search: 'José' })).map((r) => r.id)).toEqual([josé.id])
    expect((await register.listTransactions({ search: 'Harbor' })).map((r) => r.id).sort()).toEqual([josé.id, harbor.id].sort())
    const text = await pdfText((await opened())[0])
    expect(text).toContain('José García')
    expect(text).toContain('Harbor fix')
  })

  it('refuses a name outside WinAnsi when the host cannot hand out its text fonts, saying so, rather than print it as something else', async () => {
    cleanups.push(useHostWithoutFont())
    const { fixtures, register } = await printRun()
    const accountId = await fixtures.newAccount()
    // Before the check takes a number: the submit rejects, and the page shows why.
    const error = await rejectionText(submit(form(accountId, { payee: 'Łukasz Kővári' }), true))
    expect(error.startsWith(`${TEXT_FONTS_UNREADABLE} What the system reported: `)).toBe(true)
    expect(error).toMatch(/\/resources\/fonts\/LiberationSans-Regular\.ttf: No such file or directory$/)
    expect(await register.listTransactions()).toEqual([])
  })

  it.each(['Nguyễn Văn An', 'Łukasz Kővári', 'Γιώργος Παπαδόπουλος', 'Иван Петров'])(
    'prints a check to %s that reads back as typed, the holder and memo too',
    async (name) => {
      const { fixtures, opened } = await printRun()
      const accountId = await fixtures.newAccount({ holder_name: `${name} Sr.`, holder_city: name })
      expect(await submit(form(accountId, { payee: name, memo: `for ${name}` }), true)).toEqual(written(`Check #1001 printed. ${OPENED}`))
      const text = await pdfText((await opened())[0])
      for (const shown of [name, `${name} Sr.`, `for ${name}`]) expect(text).toContain(shown)
    },
  )

  it.each([
    ['a Hebrew name', 'דוד כהן', 'ןהכ דוד'],
    ['a Hebrew name inside Latin text', 'Acme דוד כהן Ltd', 'Acme ןהכ דוד Ltd'],
    ['a Hebrew name with a number', 'דוד כהן 2', '2 ןהכ דוד'],
  ])('prints %s in the order it reads: the glyphs stand from left to right as a reader sees them', async (_, payee, leftToRight) => {
    const { fixtures, opened } = await printRun()
    const accountId = await fixtures.newAccount({ holder_name: 'שרה לוי' })
    expect(await submit(form(accountId, { payee, memo: payee }), true)).toEqual(written(`Check #1001 printed. ${OPENED}`))
    const [page] = await pdfPages((await opened())[0])
    const drawn = (text: string) => page.texts.filter((t) => t.str === text)
    // Payee and memo: each drawn as one run whose characters stand in this order from the left.
    expect(drawn(leftToRight)).toHaveLength(2)
    expect(drawn('יול הרש')).toHaveLength(1)
    expect(page.texts.some((t) => t.str.includes(payee) && payee !== leftToRight)).toBe(false)
  })

  it.each([
    ['brackets', 'דוד (כהן)', '()'],
    ['Hebrew points', 'דָּוִד', '\u05b8\u05bc\u05b4'],
    ['Arabic, whose letters join', 'محمد', 'محد'],
  ])('refuses right-to-left text with %s, which cannot be printed as it reads', async (_, payee, missing) => {
    const { fixtures, register } = await printRun()
    const accountId = await fixtures.newAccount()
    expect(await submit(form(accountId, { payee }), true)).toEqual({
      written: false,
      success: '',
      error: `The payee holds characters that cannot be printed: ${missing}`,
    })
    expect(await register.listTransactions()).toEqual([])
  })
})
