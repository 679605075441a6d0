// The void test page against the real host core: saved settings, the copies,
// and nothing written to the register.
import { afterEach, describe, expect, it } from 'vitest'
import { stopRuns } from '../../test/freshRun'
import { micrCharacters, pdfPageCount, pdfText } from '../../test/pdfText'
import { printRun } from '../../test/printRun'
import { rejection } from '../../test/rejection'
import { PAPER_DEFAULTS } from './paper'

afterEach(stopRuns)

describe('printTestCheck', () => {
  it('prints three void copies numbered 1001-1003 from the default account and writes nothing else', async () => {
    const { fixtures, testCheck, register, accounts, paperStore, opened, repo, audit } = await printRun()
    await fixtures.newAccount({ name: 'A first', holder_name: 'Not Me' })
    const chosen = await fixtures.newAccount({ name: 'Z default', holder_name: 'Ann Lee', is_default: 1, accountNumber: '12-345 67', next_check_number: 4000 })
    const mark = await audit.auditMark()
    const settings = { ...PAPER_DEFAULTS, offsetX: 0.1 }
    expect(await testCheck.printTestCheck(settings)).toEqual({
      ok: true,
      text:
        'Opened in your PDF viewer. Print at actual size (100%, no fit to page). On each printed check the MICR characters ' +
        'stand on a line 0.1875 in above its bottom edge and the on-us symbol after the account number ends 1.9375 in ' +
        'from its right edge; set Offset X and Offset Y until they do.',
    })

    expect(await paperStore.loadPaperSettings()).toEqual(settings)
    const [file] = await opened()
    expect(file).toMatch(/\/test-check-\d+\.pdf$/)
    expect(await pdfPageCount(file)).toBe(1)
    const text = await pdfText(file)
    expect(text.match(/VOID - TEST CHECK - VOID/g)).toHaveLength(3)
    expect(text.match(/Alignment test/g)).toHaveLength(3)
    expect(text.match(/\*\*1,234\.56\*\*/g)).toHaveLength(3)
    expect(text).toContain('Ann Lee')
    expect(text).not.toContain('Not Me')
    const micr = micrCharacters(text)
    for (const n of ['1001', '1002', '1003']) expect(micr).toContain(`C00${n}CA${fixtures.ROUTING}A12D34567C`)
    expect(await register.listTransactions()).toEqual([])
    expect((await accounts.getAccount(chosen))!.next_check_number).toBe(4000)
    expect(await audit.auditAfter(mark)).toEqual([])
    expect((await repo.query('SELECT count(*) AS n FROM transactions'))[0]).toEqual({ n: 0 })
  })

  it('prints one copy at one per page, at the bottom of the page', async () => {
    const { fixtures, testCheck, opened } = await printRun()
    await fixtures.newAccount()
    await testCheck.printTestCheck({ ...PAPER_DEFAULTS, checksPerPage: 1, position: 'bottom' })
    const [file] = await opened()
    expect((await pdfText(file)).match(/VOID - TEST CHECK - VOID/g)).toHaveLength(1)
    // The zone starts 7 in below the page top: nothing above it.
    expect((await pdfText(file, { top: 0, height: 7 })).trim()).toBe('')
    expect(await pdfText(file, { top: 7, height: 3.5 })).toContain('VOID - TEST CHECK - VOID')
  })

  it('saves the settings and asks for an account when there is no active one', async () => {
    const { fixtures, testCheck, accounts, paperStore, opened } = await printRun()
    const id = await fixtures.newAccount()
    await accounts.setAccountActive(id, false)
    const settings = { ...PAPER_DEFAULTS, marginTop: 0 }
    expect(await testCheck.printTestCheck(settings)).toEqual({ ok: false, text: 'Add a bank account before printing a test check.' })
    expect(await paperStore.loadPaperSettings()).toEqual(settings)
    expect(await opened()).toEqual([])
  })

  it('fails with the RangeError for an account number too long for the MICR line, the settings saved all the same', async () => {
    const { fixtures, testCheck, paperStore, opened, host } = await printRun()
    await fixtures.newAccount({ accountNumber: '1234567890123456789' })
    const settings = { ...PAPER_DEFAULTS, micrFontSize: 13 }
    const failure = await rejection(testCheck.printTestCheck(settings))
    expect(failure).toEqual(new RangeError('Account number too long for the MICR on-us field'))
    expect((await paperStore.loadPaperSettings()).micrFontSize).toBe(13)
    expect(await opened()).toEqual([])
    const { readdirSync } = await import('node:fs')
    expect(readdirSync(host.tempDir)).toEqual([])
  })
})
