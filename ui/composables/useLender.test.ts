// The lender record over the real settings table, and the pages' working copies of it.
import { beforeEach, describe, expect, it } from 'vitest'
import { useFileHost } from '../test/fileHost'
import { auditAfter, auditMark } from '../test/audit'
import { fullLender } from '../test/lenderData'
import { LENDER_DEFAULTS, loadLenderSettings, saveLenderSettings } from '../lib/loans/lender'
import { exec, query } from '../lib/core/repo'
import { useLender } from './useLender'

useFileHost()
beforeEach(async () => {
  await exec("DELETE FROM settings WHERE key='lender'")
})

// Saved as typed: the name keeps its spaces.
const full = { ...fullLender, name: '  Ada Lender ' }

const storedValue = async () => (await query<{ value: string }>("SELECT value FROM settings WHERE key='lender'"))[0]?.value

describe('loadLenderSettings and saveLenderSettings', () => {
  it('reads fresh copies of the defaults before the first save', async () => {
    const first = await loadLenderSettings()
    expect(first).toEqual(LENDER_DEFAULTS)
    first.name = 'changed'
    expect((await loadLenderSettings()).name).toBe('')
    expect(await storedValue()).toBeUndefined()
  })

  it('round-trips the whole record as typed, replacing the stored value, without an audit row', async () => {
    const mark = await auditMark()
    await saveLenderSettings({ ...LENDER_DEFAULTS, name: 'First' })
    await saveLenderSettings(full)
    expect(await storedValue()).toBe(JSON.stringify(full))
    expect(await loadLenderSettings()).toEqual(full)
    expect(await auditAfter(mark)).toEqual([])
  })

  it.each([
    ['a field missing from an older value reads as empty text', '{"name":"Ada"}', { ...LENDER_DEFAULTS, name: 'Ada' }],
    ['an unknown key stays in the record', '{"name":"Ada","fax":"555"}', { ...LENDER_DEFAULTS, name: 'Ada', fax: '555' }],
  ])('%s', async (_, value, expected) => {
    await exec("INSERT INTO settings(key,value) VALUES('lender',$1)", [value])
    const lender = await loadLenderSettings()
    expect(lender).toEqual(expected)
    await saveLenderSettings(lender)
    expect(JSON.parse((await storedValue())!)).toEqual(expected)
  })

  it('fails on a stored value that is not JSON', async () => {
    await exec("INSERT INTO settings(key,value) VALUES('lender','{name')")
    await expect(loadLenderSettings()).rejects.toThrow(SyntaxError)
  })
})

describe('useLender', () => {
  it('starts at the defaults, loads the stored record and saves its own edits', async () => {
    await saveLenderSettings(full)
    const page = useLender()
    const other = useLender()
    expect(page.lender.value).toEqual(LENDER_DEFAULTS)
    const initial = page.lender.value
    await page.load()
    expect(page.lender.value).toEqual(full)
    expect(page.lender.value).not.toBe(initial)
    expect(other.lender.value).toEqual(LENDER_DEFAULTS)

    page.lender.value.message = 'Paid with thanks'
    await page.save()
    expect(JSON.parse((await storedValue())!)).toEqual({ ...full, message: 'Paid with thanks' })
    await other.load()
    expect(other.lender.value.message).toBe('Paid with thanks')
    other.lender.value.name = 'Other'
    expect(page.lender.value.name).toBe(full.name)
  })

  it('leaves the working copy at the defaults when the load fails', async () => {
    await exec("INSERT INTO settings(key,value) VALUES('lender','not json')")
    const page = useLender()
    await expect(page.load()).rejects.toThrow(SyntaxError)
    expect(page.lender.value).toEqual(LENDER_DEFAULTS)
  })
})
