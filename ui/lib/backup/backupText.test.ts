import { describe, expect, it } from 'vitest'
import type { BackupHeader } from './backupFile'
import {
  backupIsStale,
  countsLine,
  daysSince,
  headerLine,
  passphraseProblem,
  sizeInKb,
  STEP_COUNT,
  stepLine,
  stepsDone,
} from './backupText'

describe('passphraseProblem', () => {
  it.each([
    ['', 'Use at least 10 characters (a few words works well)'],
    ['ninechars', 'Use at least 10 characters (a few words works well)'],
    ['aaaaaaaaaa', 'Choose something less repetitive'],
    ['😀'.repeat(10), 'Choose something less repetitive'],
    ['ababababab', null],
    ['tenletters', null],
    ['blue river stone', null],
  ])('%j → %j', (text, problem) => {
    expect(passphraseProblem(text)).toBe(problem)
  })

  it('counts a text as the web view does: an emoji takes two', () => {
    expect(passphraseProblem('😀😀😀😀ab')).toBeNull()
    expect(passphraseProblem('😀😀😀😀a')).toBe('Use at least 10 characters (a few words works well)')
  })
})

describe('countsLine', () => {
  it('reads the example: each count in the number its noun takes', () => {
    expect(countsLine({ accounts: 1, checks: 1, transactions: 3, loans: 0, payments: 2, contacts: 1 })).toBe(
      '1 bank account · 1 check · 2 other register entries · 0 loans · 2 loan entries · 1 contact',
    )
  })

  it('says "s" for every count but exactly one', () => {
    expect(countsLine({ accounts: 0, checks: 2, transactions: 2, loans: 1, payments: 1, contacts: 12 })).toBe(
      '0 bank accounts · 2 checks · 0 other register entries · 1 loan · 1 loan entry · 12 contacts',
    )
  })

  it('says one other register entry in the singular', () => {
    expect(countsLine({ accounts: 1, checks: 1, transactions: 2, loans: 1, payments: 3, contacts: 0 })).toBe(
      '1 bank account · 1 check · 1 other register entry · 1 loan · 3 loan entries · 0 contacts',
    )
  })
})

describe('age of the last backup', () => {
  const now = Date.parse('2026-03-31T12:00:00.000Z')
  it.each([
    [null, null, true],
    ['2026-03-01T01:00:00.000Z', 30, false],
    ['2026-02-28T12:00:00.000Z', 31, true],
    ['2026-03-31T11:59:59.000Z', 0, false],
    ['2026-03-31T12:00:00.000Z', 0, false],
    ['2026-03-31T12:00:00.001Z', null, true],
    ['2027-01-01T00:00:00.000Z', null, true],
  ])('%s: %s days, stale %s', (iso, days, stale) => {
    expect(daysSince(iso, now)).toBe(days)
    expect(backupIsStale(iso, now)).toBe(stale)
  })
})

describe('sizeInKb', () => {
  it.each([
    [1536, 2],
    [1535, 1],
    [0, 0],
    [52_428_800, 51_200],
  ])('%i bytes → %i KB', (bytes, kb) => {
    expect(sizeInKb(bytes)).toBe(kb)
  })
})

describe('headerLine', () => {
  const header = {
    app: 'Quillory',
    format: 1,
    created: '2026-03-01T10:00:00.000Z',
    appVersion: '2.0.2',
    schemaVersion: 8,
    dbBytes: 1536,
  } as BackupHeader
  const made = new Date(header.created).toLocaleString()

  it('reads the header as the page shows it', () => {
    expect(headerLine(header)).toBe(`Made ${made} · Quillory 2.0.2 · 2 KB of data`)
  })

  // Read before anything is authenticated, a crafted header may hold anything.
  it.each([
    [{ created: 'Invalid' }, `Made unknown · Quillory 2.0.2 · 2 KB of data`],
    [{ created: 1700000000000 }, `Made unknown · Quillory 2.0.2 · 2 KB of data`],
    [{ created: undefined }, `Made unknown · Quillory 2.0.2 · 2 KB of data`],
    [{ appVersion: { major: 2 } }, `Made ${made} · Quillory unknown · 2 KB of data`],
    [{ appVersion: '' }, `Made ${made} · Quillory unknown · 2 KB of data`],
    [{ dbBytes: 'lots' }, `Made ${made} · Quillory 2.0.2 · unknown amount of data`],
    [{ dbBytes: -1 }, `Made ${made} · Quillory 2.0.2 · unknown amount of data`],
    [{ dbBytes: 1.5 }, `Made ${made} · Quillory 2.0.2 · unknown amount of data`],
    [{ dbBytes: 1e300 }, `Made ${made} · Quillory 2.0.2 · unknown amount of data`],
  ])('%j', (fields, line) => {
    expect(headerLine({ ...header, ...fields } as unknown as BackupHeader)).toBe(line)
  })
})

describe('stepLine and stepsDone', () => {
  it.each([
    ['checking', 0, 'Step 1 of 3: checking your data…'],
    ['sealing', 1, 'Step 2 of 3: sealing it with the passphrase…'],
    ['writing', 2, 'Step 3 of 3: writing the file…'],
  ] as const)('%s: %i of 3 done, "%s"', (step, done, line) => {
    expect(stepsDone(step)).toBe(done)
    expect(stepLine(step)).toBe(line)
    expect(STEP_COUNT).toBe(3)
  })
})
