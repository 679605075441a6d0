import { describe, expect, it } from 'vitest'
import { fullLender } from '../../test/lenderData'
import { LENDER_DEFAULTS, lenderDefaults, lenderFromStored, lenderHasName, lenderToStored } from './lender'

describe('LENDER_DEFAULTS', () => {
  it('has every field empty, in record order', () => {
    expect(Object.keys(LENDER_DEFAULTS)).toEqual(['name', 'address1', 'address2', 'city', 'state', 'zip', 'phone', 'message'])
    expect(Object.values(LENDER_DEFAULTS).every((v) => v === '')).toBe(true)
  })

  it('hands out independent copies', () => {
    const a = lenderDefaults()
    a.name = 'changed'
    expect(lenderDefaults().name).toBe('')
    expect(LENDER_DEFAULTS.name).toBe('')
  })
})

describe('lenderFromStored', () => {
  const { message: _omitted, ...withoutMessage } = fullLender
  it.each([
    ['a full record', JSON.stringify(fullLender), fullLender],
    ['a record saved before the message existed', JSON.stringify(withoutMessage), { ...fullLender, message: '' }],
    ['an empty object', '{}', LENDER_DEFAULTS],
  ])('reads %s', (_label, value, expected) => {
    expect(lenderFromStored(value)).toEqual(expected)
  })

  it('keeps an unknown key through a save', () => {
    const read = lenderFromStored(JSON.stringify({ name: 'Ada', fax: '123' }))
    expect(read).toMatchObject({ name: 'Ada', city: '', fax: '123' })
    expect(JSON.parse(lenderToStored(read))).toMatchObject({ fax: '123' })
  })

  it('fails on text that is not JSON', () => {
    expect(() => lenderFromStored('{name:')).toThrow(SyntaxError)
  })

  it('reads a JSON value that is not an object as the defaults', () => {
    expect(lenderFromStored('null')).toEqual(LENDER_DEFAULTS)
    expect(lenderFromStored('"Ada"')).toEqual(LENDER_DEFAULTS)
  })
})

describe('lenderToStored', () => {
  it('writes the whole record with the name as typed', () => {
    const lender = { ...fullLender, name: '  Ada  ' }
    expect(lenderToStored(lender)).toBe(JSON.stringify(lender))
    expect(lenderFromStored(lenderToStored(lender))).toEqual(lender)
  })
})

describe('lenderHasName', () => {
  it.each([
    ['', false],
    ['   ', false],
    [' Ada ', true],
  ])('name %j: %s', (name, named) => {
    expect(lenderHasName({ ...fullLender, name })).toBe(named)
  })
})
