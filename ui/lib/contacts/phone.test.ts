import { describe, expect, it } from 'vitest'
import { backspaceOverFormat, caretAfterDigits, formatPhone, phoneDigits } from './phone'

describe('phoneDigits', () => {
  it.each([
    ['+1 (555) 123-4567', '5551234567'],
    ['555-1234', '5551234'],
    ['155512345678', '1555123456'], // twelve digits: the 1 is kept, cut to ten
    ['15551234567', '5551234567'],
    ['25551234567', '2555123456'], // eleven digits not starting with 1
    ['５５５', ''], // full-width digits are not ASCII digits
    ['', ''],
  ])('%j gives %j', (text, digits) => {
    expect(phoneDigits(text)).toBe(digits)
  })
})

describe('formatPhone', () => {
  it.each([
    ['', ''],
    ['abc', ''],
    ['5', '(5'],
    ['555', '(555'],
    ['5551', '(555) 1'],
    ['55512', '(555) 12'],
    ['555123', '(555) 123'],
    ['5551234', '(555) 123-4'],
    ['5551234567', '(555) 123-4567'],
    ['555.123.4567 ext 89', '(555) 123-4567'],
    ['(155) 512-3456', '(155) 512-3456'],
    ['(155) 512-34567', '(555) 123-4567'],
  ])('%j shows as %j', (text, shown) => {
    expect(formatPhone(text)).toBe(shown)
  })
})

describe('caretAfterDigits', () => {
  it.each([
    ['(555) 123-4567', 0, 1],
    ['', 0, 0],
    ['(555) 123-4567', -2, 1],
    ['(555) 123-4567', 3, 4],
    ['(555) 123-4567', 4, 7],
    ['(555) 123-4567', 6, 9],
    ['(555) 123-4567', 7, 11],
    ['(555) 123-4567', 10, 14],
    ['(555) 1', 9, 7],
  ])('%j after %i digits is %i', (text, n, caret) => {
    expect(caretAfterDigits(text, n)).toBe(caret)
  })
})

describe('backspaceOverFormat', () => {
  it.each([
    // caret just after the hyphen: the 3 goes
    ['(555) 123-4567', 10, '(555) 124-567', 5],
    // caret just after "(": nothing to delete
    ['(555', 1, '(555', 0],
    // caret after ") ": the last area-code digit goes
    ['(555) 123', 6, '(551) 23', 2],
    ['(555) 1', 7, '(555', 3],
  ])('%j at %i gives %j with %i digits before', (text, caret, value, caretDigits) => {
    expect(backspaceOverFormat(text, caret)).toEqual({ value, caretDigits })
  })

  it('puts the caret between 2 and 4 after deleting over the hyphen', () => {
    const r = backspaceOverFormat('(555) 123-4567', 10)
    const caret = caretAfterDigits(r.value, r.caretDigits)
    expect(r.value.slice(0, caret)).toBe('(555) 12')
  })
})
