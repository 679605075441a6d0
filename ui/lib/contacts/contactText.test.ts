import { describe, expect, it } from 'vitest'
import { emptyContact, type Contact } from './contacts'
import { contactAddressLine, contactPickerLine, filterContacts } from './contactText'

const contact = (fields: Partial<Contact>): Contact => ({ ...emptyContact(), ...fields })

describe('contactAddressLine', () => {
  it.each([
    [{ address1: '12 Elm St', address2: 'Apt 4', city: 'Reno', state: 'NV', zip: '89501' }, '12 Elm St · Apt 4 · Reno, NV 89501'],
    [{ zip: '89501' }, '89501'],
    [{ city: 'Reno', zip: '89501' }, 'Reno 89501'],
    [{ state: 'NV' }, 'NV'],
    [{ address1: '  ', address2: 'Suite 9', city: ' ' }, 'Suite 9'],
    [{}, ''],
  ])('%j reads %j', (fields, line) => {
    expect(contactAddressLine(contact(fields))).toBe(line)
  })
})

describe('contactPickerLine', () => {
  it.each([
    [{ city: 'Reno', state: 'NV', phone: '5551234567', zip: '89501' }, 'Reno, NV · (555) 123-4567'],
    [{ state: 'NV' }, 'NV'],
    [{ phone: '555-1234' }, '(555) 123-4'],
    [{ address1: '12 Elm St', zip: '89501' }, ''],
  ])('%j reads %j', (fields, line) => {
    expect(contactPickerLine(contact(fields))).toBe(line)
  })
})

describe('filterContacts', () => {
  const book = [
    contact({ name: 'Ann 123 Holdings' }),
    contact({ name: 'Bo', phone: '(555) 812-3000' }),
    contact({ name: 'Cy', city: 'Reno', state: 'CA', email: 'cy@Mail.test' }),
    contact({ name: 'Di', address1: '123 Oak', address2: 'Unit CA', zip: '12345', notes: 'ca', state: 'ca' }),
    contact({ name: 'Ed', phone: '1-555-000-1111' }),
    contact({ name: "O'Brien Tools", address1: '4\u00a0Elm St' }),
    contact({ name: 'O\u2019Hara' }),
  ]
  const names = (filter: string) => filterContacts(book, filter).map((c) => c.name)

  it.each([
    ['', ['Ann 123 Holdings', 'Bo', 'Cy', 'Di', 'Ed', "O'Brien Tools", 'O\u2019Hara']],
    ['   ', ['Ann 123 Holdings', 'Bo', 'Cy', 'Di', 'Ed', "O'Brien Tools", 'O\u2019Hara']],
    ["o'", ["O'Brien Tools", 'O\u2019Hara']],
    ['O\u2019B', ["O'Brien Tools"]],
    ['4 elm', ["O'Brien Tools"]],
    ['o\u2019brien\u3000tools', ["O'Brien Tools"]],
    ['123', ['Ann 123 Holdings', 'Bo', 'Di']],
    ['812-3', ['Bo']],
    ['CA', []],
    ['mail.TEST', ['Cy']],
    [' reno ', ['Cy']],
    ['5550001111', ['Ed']],
    ['zzz', []],
  ])('%j shows %j', (filter, expected) => {
    expect(names(filter)).toEqual(expected)
  })
})
