// Printing the queue against the real host core: one document per account,
// in the order of each account's first check, and exactly those checks marked.
import { basename } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { useHostWithoutFont } from '../../test/bareHost'
import { stopRuns } from '../../test/freshRun'
import { micrCharacters, pdfPageCount, pdfText } from '../../test/pdfText'
import { printRun } from '../../test/printRun'
import { rejection } from '../../test/rejection'

const cleanups: Array<() => void> = []
afterEach(async () => {
  await stopRuns()
  cleanups.splice(0).forEach((cleanup) => cleanup())
})

type Run = Awaited<ReturnType<typeof printRun>>

async function queueChecks(run: Run, accountId: number, payees: string[]): Promise<number[]> {
  const ids: number[] = []
  for (const payee of payees) {
    const { id } = await run.register.createTransaction({ accountId, type: 'check', date: '2026-03-05', payee, memo: '', category: '', amountCents: 1000 })
    ids.push(id)
  }
  return ids
}

const statusOf = async (run: Run) =>
  Object.fromEntries((await run.register.listTransactions()).map((row) => [row.payee, row.status]))

describe('printAll', () => {
  it('prints two accounts as two documents, the account whose lowest number comes first first', async () => {
    const run = await printRun()
    const { fixtures, printQueue, opened } = run
    const rent = await fixtures.newAccount({ name: 'Rent/Utilities', next_check_number: 500 })
    const house = await fixtures.newAccount({ name: 'House', next_check_number: 3001 })
    await queueChecks(run, house, ['H1', 'H2'])
    await queueChecks(run, rent, ['R1', 'R2', 'R3'])
    const [pending] = await queueChecks(run, rent, ['Held back'])
    await run.register.dequeueCheck(pending)
    const [deposit] = [await run.register.createTransaction({ accountId: rent, type: 'deposit', date: '2026-03-01', payee: 'Pay', memo: '', category: '', amountCents: 5 })]

    const queue = await printQueue.listQueue()
    expect(queue.map((row) => row.check_number)).toEqual([500, 501, 502, 3001, 3002])
    const mark = await run.audit.auditMark()
    const counted: string[] = []
    expect(await printQueue.printAll((done, total) => counted.push(`${done} of ${total}`))).toEqual({
      success: 'Opened in your PDF viewer. Print at actual size (100%, no fit to page). Checks are now marked printed (reprint from the Register).',
      error: '',
    })
    expect(counted).toEqual(['0 of 5', '1 of 5', '2 of 5', '3 of 5', '4 of 5', '5 of 5'])

    const files = await opened()
    expect(files.map((path) => basename(path).replace(/-\d+\.pdf$/, ''))).toEqual(['checks-Rent_Utilities', 'checks-House'])
    // Three per page: one page for each.
    expect(await Promise.all(files.map(pdfPageCount))).toEqual([1, 1])
    expect(micrCharacters(await pdfText(files[0]))).toContain('C000500C')
    expect(await pdfText(files[0])).toMatch(/R1[\s\S]*R2[\s\S]*R3/)
    expect(await pdfText(files[1])).toMatch(/H1[\s\S]*H2/)
    expect(await statusOf(run)).toEqual({ H1: 'printed', H2: 'printed', R1: 'printed', R2: 'printed', R3: 'printed', 'Held back': 'pending', Pay: 'pending' })
    expect((await run.audit.auditAfter(mark)).map((a) => a.action)).toEqual(Array(5).fill('check_printed'))
    expect(deposit.check_number).toBeNull()
    expect(await printQueue.listQueue()).toEqual([])
  })

  it('puts five checks of one account at three per page into one document of two pages', async () => {
    const run = await printRun()
    const account = await run.fixtures.newAccount()
    await queueChecks(run, account, ['A', 'B', 'C', 'D', 'E'])
    await run.printQueue.printAll()
    const files = await run.opened()
    expect(files).toHaveLength(1)
    expect(await pdfPageCount(files[0])).toBe(2)
  })

  it('stops at an account whose check cannot be drawn: the accounts before it stay printed, its own checks queued', async () => {
    const run = await printRun()
    const good = await run.fixtures.newAccount({ next_check_number: 100 })
    const long = await run.fixtures.newAccount({ next_check_number: 200, accountNumber: '1234567890-1234567890' })
    const after = await run.fixtures.newAccount({ next_check_number: 300 })
    await queueChecks(run, good, ['G'])
    await queueChecks(run, long, ['L1', 'L2'])
    await queueChecks(run, after, ['A'])
    const failure = await rejection(run.printQueue.printAll())
    expect(failure).toEqual(new RangeError('Account number too long for the MICR on-us field'))
    expect(await statusOf(run)).toEqual({ G: 'printed', L1: 'queued', L2: 'queued', A: 'queued' })
    expect(await run.opened()).toHaveLength(1)
  })

  it('leaves out the checks whose account is gone, with their own text, and prints the other accounts', async () => {
    const run = await printRun()
    const gone = await run.fixtures.newAccount({ next_check_number: 100 })
    const kept = await run.fixtures.newAccount({ next_check_number: 200, name: 'Kept' })
    await queueChecks(run, gone, ['Orphan'])
    await queueChecks(run, kept, ['Paid'])
    // Accounts are never deleted: the run is told the account is gone.
    const { setTransport } = await import('../core/host')
    setTransport(async (command, headers, body) => {
      const request = new TextDecoder().decode(body)
      if (request.includes('SELECT * FROM accounts WHERE id=$1') && request.includes(`[${gone}]`))
        return { ok: true, contentType: 'application/json', body: new TextEncoder().encode('{"columns":["id"],"rows":[]}') }
      return run.host.transport(command, headers, body)
    })
    const counted: string[] = []
    expect(await run.printQueue.printAll((done, total) => counted.push(`${done} of ${total}`))).toEqual({
      success: 'Opened in your PDF viewer. Print at actual size (100%, no fit to page). Checks are now marked printed (reprint from the Register).',
      error: `Account missing for account ${gone}. Its checks were not printed and stay in the queue.`,
    })
    // The left-out check counts as done, so the count still ends at the whole queue.
    expect(counted).toEqual(['0 of 2', '1 of 2', '2 of 2'])
    expect(await statusOf(run)).toEqual({ Orphan: 'queued', Paid: 'printed' })
    expect((await run.opened()).map((path) => basename(path).replace(/-\d+\.pdf$/, ''))).toEqual(['checks-Kept'])
  })

  it('prints again only what is still queued after a run that failed at an account, each check once', async () => {
    const run = await printRun()
    const good = await run.fixtures.newAccount({ next_check_number: 100 })
    const long = await run.fixtures.newAccount({ next_check_number: 200, accountNumber: '1234567890-1234567890' })
    await queueChecks(run, good, ['G1', 'G2'])
    await queueChecks(run, long, ['L'])
    const mark = await run.audit.auditMark()
    for (let attempt = 0; attempt < 2; attempt++)
      expect(await rejection(run.printQueue.printAll())).toEqual(new RangeError('Account number too long for the MICR on-us field'))
    expect(await run.opened()).toHaveLength(1)
    expect((await run.audit.auditAfter(mark)).map((a) => a.action)).toEqual(['check_printed', 'check_printed'])
    expect(await statusOf(run)).toEqual({ G1: 'printed', G2: 'printed', L: 'queued' })
  })

  it('refuses to mark a check that left the queue while its document was opened, and says not to use that copy', async () => {
    const run = await printRun()
    const account = await run.fixtures.newAccount({ next_check_number: 40 })
    const [first, second] = await queueChecks(run, account, ['First', 'Second'])
    // Another window prints the first check while this run opens its document.
    const { transport } = run.host
    const { setTransport } = await import('../core/host')
    setTransport(async (command, headers, body) => {
      if (command === 'plugin:opener|open_path') await run.register.markPrinted([first])
      return transport(command, headers, body)
    })
    const mark = await run.audit.auditMark()
    expect(await rejection(run.printQueue.printAll())).toEqual(new Error('Check #40 was no longer in the print queue, so it was not marked printed again; do not use its copy in this document.'))
    expect((await run.audit.auditAfter(mark)).map((a) => [a.action, a.tx_id])).toEqual([
      ['check_printed', first],
      ['check_printed', second],
    ])
    expect(await statusOf(run)).toEqual({ First: 'printed', Second: 'printed' })
  })

  it('refuses a queued check holding characters no font draws, before any document of its account is made', async () => {
    const run = await printRun()
    const account = await run.fixtures.newAccount()
    const [id] = await queueChecks(run, account, ['Tanaka'])
    await run.repo.exec("UPDATE transactions SET payee='田中 Tanaka' WHERE id=$1", [id])
    expect(await rejection(run.printQueue.printAll())).toEqual(new Error('The payee holds characters that cannot be printed: 田中'))
    expect(await run.opened()).toEqual([])
    expect(await statusOf(run)).toEqual({ '田中 Tanaka': 'queued' })
  })

  it('warns when a document fell back to Courier because the MICR font is missing', async () => {
    cleanups.push(useHostWithoutFont())
    const run = await printRun()
    const account = await run.fixtures.newAccount()
    await queueChecks(run, account, ['A'])
    expect(await run.printQueue.printAll()).toEqual({
      success: 'Opened in your PDF viewer. Print at actual size (100%, no fit to page). Checks are now marked printed (reprint from the Register). (MICR font missing - fallback used)',
      error: '',
    })
    expect(await statusOf(run)).toEqual({ A: 'printed' })
  })
})
