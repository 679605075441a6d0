// The address book against the real host core and its SQL bridge.
import { beforeAll, describe, expect, it } from 'vitest'
import { auditAfter, auditMark } from '../../test/audit'
import { useFileHost } from '../../test/fileHost'
import { rejection } from '../../test/rejection'
import {
  contactLinks,
  deleteContact,
  emptyContact,
  listContacts,
  saveContact,
  searchContacts,
  upsertContactByName,
  type Contact,
} from './contacts'
import { exec, query } from '../core/repo'

useFileHost()

async function clearBook(): Promise<void> {
  await exec('DELETE FROM contacts')
}

function contact(fields: Partial<Contact>): Contact {
  return { ...emptyContact(), ...fields }
}

async function stored(id: number): Promise<Contact> {
  const [row] = await query<Contact>('SELECT * FROM contacts WHERE id=$1', [id])
  return row
}

describe('an empty address book', () => {
  it('lists and finds nothing', async () => {
    expect(await listContacts()).toEqual([])
    expect(await searchContacts('   ')).toEqual([])
    expect(await searchContacts('a')).toEqual([])
  })
})

describe('saveContact', () => {
  it('stores a new contact trimmed and formatted, with one audit row; a save by id adds none', async () => {
    const mark = await auditMark()
    const id = await saveContact(contact({ name: '  Ada Byron  ', phone: '1 555 123 4567', notes: 'prefers mail' }))
    expect(await stored(id)).toMatchObject({ name: 'Ada Byron', phone: '(555) 123-4567', notes: 'prefers mail' })
    expect(await auditAfter(mark)).toEqual([
      { action: 'contact_created', account_id: null, tx_id: null, detail: 'Ada Byron' },
    ])

    const again = await auditMark()
    const saved = await stored(id)
    expect(await saveContact({ ...saved, city: 'London', phone: '5550001111' })).toBe(id)
    expect(await stored(id)).toMatchObject({ name: 'Ada Byron', city: 'London', phone: '(555) 000-1111' })
    expect(await auditAfter(again)).toEqual([])
  })

  it('refuses a name of blanks and writes nothing', async () => {
    const mark = await auditMark()
    const before = await listContacts()
    const err = await rejection(saveContact(contact({ name: ' \t ', city: 'Nowhere' })))
    expect((err as Error).message).toBe('Name is required')
    expect(await listContacts()).toEqual(before)
    expect(await auditAfter(mark)).toEqual([])
  })
})

describe('listContacts', () => {
  it('orders by name without regard to case', async () => {
    await clearBook()
    for (const name of ['bravo', 'Charlie', 'alpha', 'Alpha Two']) await saveContact(contact({ name }))
    expect((await listContacts()).map((c) => c.name)).toEqual(['alpha', 'Alpha Two', 'bravo', 'Charlie'])
  })
})

describe('upsertContactByName', () => {
  it('adds a new contact when no contact has the name', async () => {
    await clearBook()
    const mark = await auditMark()
    const id = await upsertContactByName(contact({ name: ' Acme Roofing ', city: 'Dayton', notes: 'n' }))
    expect(id).not.toBeNull()
    expect(await stored(id!)).toMatchObject({ name: 'Acme Roofing', city: 'Dayton', notes: 'n' })
    expect(await auditAfter(mark)).toEqual([
      { action: 'contact_created', account_id: null, tx_id: null, detail: 'Acme Roofing' },
    ])
  })

  it('fills only the empty fields of the one contact of that name, in any case', async () => {
    await clearBook()
    const id = await saveContact(contact({ name: 'Acme Roofing', city: 'Dayton', phone: '5551112222' }))
    const mark = await auditMark()
    const found = await upsertContactByName(
      contact({ name: 'ACME roofing', city: 'Toledo', state: 'OH', phone: '5559998888', email: 'a@acme.test' }),
    )
    expect(found).toBe(id)
    expect(await stored(id)).toMatchObject({
      name: 'Acme Roofing',
      city: 'Dayton',
      state: 'OH',
      phone: '(555) 111-2222',
      email: 'a@acme.test',
      notes: '',
    })
    expect(await listContacts()).toHaveLength(1)
    expect(await auditAfter(mark)).toEqual([])
  })

  it('adds a third contact when two already share the name', async () => {
    await clearBook()
    const first = await saveContact(contact({ name: 'Pat Lee' }))
    const second = await saveContact(contact({ name: 'pat lee' }))
    const third = await upsertContactByName(contact({ name: 'Pat Lee', city: 'Erie' }))
    expect([first, second]).not.toContain(third)
    expect((await listContacts()).map((c) => c.id).sort()).toEqual([first, second, third].sort())
    expect(await stored(third!)).toMatchObject({ city: 'Erie' })
  })

  it('keeps the stored notes of a contact saved by id unless new notes are given', async () => {
    await clearBook()
    const id = await saveContact(contact({ name: 'Kim Park', notes: 'gate code 4411' }))
    const picked = await stored(id)
    expect(await upsertContactByName({ ...picked, notes: '', address1: '9 Elm St' })).toBe(id)
    expect(await stored(id)).toMatchObject({ address1: '9 Elm St', notes: 'gate code 4411' })
    expect(await upsertContactByName({ ...picked, notes: 'moved' })).toBe(id)
    expect(await stored(id)).toMatchObject({ address1: '', notes: 'moved' })
  })

  it('saves nothing for a blank name', async () => {
    await clearBook()
    const mark = await auditMark()
    expect(await upsertContactByName(contact({ name: '   ', city: 'Erie' }))).toBeNull()
    expect(await listContacts()).toEqual([])
    expect(await auditAfter(mark)).toEqual([])
  })
})

describe('pasted spaces and typographic quotes', () => {
  const PASTED_SPACES = ['\u00a0', '\u202f', '\u3000']

  it.each(PASTED_SPACES)('a name pasted with U+%s is the stored contact, not a second one', async (space) => {
    await clearBook()
    const id = await saveContact(contact({ name: 'Acme Plumbing & Heating', city: 'Dayton' }))
    const pasted = `Acme${space}Plumbing${space}&${space}Heating`
    expect((await searchContacts(pasted)).map((c) => c.id)).toEqual([id])
    expect(await upsertContactByName(contact({ name: pasted, phone: '5551112222' }))).toBe(id)
    expect(await listContacts()).toHaveLength(1)
  })

  it('stores a name pasted with a no-break space with a plain blank', async () => {
    await clearBook()
    const id = await saveContact(contact({ name: 'Pat\u00a0Lee' }))
    expect((await stored(id)).name).toBe('Pat Lee')
  })

  it.each([
    ['O\u2019Brien', "O'Brien"],
    ["O'Brien", 'O\u2019Brien'],
  ])('%j and %j find each other and are one contact, each kept as typed', async (storedName, typed) => {
    await clearBook()
    const id = await saveContact(contact({ name: storedName }))
    expect((await searchContacts(typed)).map((c) => c.id)).toEqual([id])
    expect((await searchContacts(typed.slice(0, 2))).map((c) => c.id)).toEqual([id])
    expect(await upsertContactByName(contact({ name: typed.toUpperCase(), city: 'Erie' }))).toBe(id)
    expect(await stored(id)).toMatchObject({ name: storedName, city: 'Erie' })
    expect(await listContacts()).toHaveLength(1)
  })
})

describe('searchContacts', () => {
  const book: Partial<Contact>[] = [
    { name: 'Blacksmith Supply', phone: '(555) 123-4567' },
    { name: 'Jo Miller', city: 'Smithville', phone: '555-777-0000' },
    { name: 'Smith & Sons', address1: '50 Main St' },
    { name: 'Amy Quinn', address1: '12 Smithers Rd', email: 'smi@example.test', state: 'SM' },
    { name: 'Route 50% Diner', phone: '5551239999' },
    { name: 'Zed', notes: 'smith', address2: 'Smith Tower' },
  ]
  let ids: Record<string, number>

  beforeAll(async () => {
    await clearBook()
    ids = {}
    for (const fields of book) ids[fields.name!] = await saveContact(contact(fields))
  })

  const names = async (text: string, limit?: number) => (await searchContacts(text, limit)).map((c) => c.name)

  it.each([
    // name, city and first address line, any case; names starting with the text first
    ['smi', ['Smith & Sons', 'Amy Quinn', 'Blacksmith Supply', 'Jo Miller']],
    ['SMITH', ['Smith & Sons', 'Amy Quinn', 'Blacksmith Supply', 'Jo Miller']],
    // digits in a row in the phone, whatever its formatting
    ['555 12', ['Blacksmith Supply', 'Route 50% Diner']],
    ['7770', ['Jo Miller']],
    // format characters alone carry no digits, so they never match by phone
    ['(', []],
    // "_" is any one character; "%" any run
    ['_', ['Amy Quinn', 'Blacksmith Supply', 'Jo Miller', 'Route 50% Diner', 'Smith & Sons', 'Zed']],
    ['%', ['Amy Quinn', 'Blacksmith Supply', 'Jo Miller', 'Route 50% Diner', 'Smith & Sons', 'Zed']],
    ['50%', ['Route 50% Diner', 'Smith & Sons']],
    ["o'", []],
    ['  zed  ', ['Zed']],
  ])('%j finds %j', async (text, expected) => {
    expect(await names(text)).toEqual(expected)
  })

  it('does not search e-mail, state, second address line or notes', async () => {
    expect(await names('example.test')).toEqual([])
    expect(await names('SM')).not.toContain('Zed')
    expect(await names('tower')).toEqual([])
  })

  it('gives the first contacts by name for a blank text, up to the limit', async () => {
    expect(await names('  ')).toEqual([
      'Amy Quinn',
      'Blacksmith Supply',
      'Jo Miller',
      'Route 50% Diner',
      'Smith & Sons',
      'Zed',
    ])
    expect(await names('', 2)).toEqual(['Amy Quinn', 'Blacksmith Supply'])
    expect(await names('5', 1)).toEqual(['Blacksmith Supply'])
  })

  it('returns whole rows', async () => {
    const [row] = await searchContacts('Zed')
    expect(row).toMatchObject({ id: ids.Zed, name: 'Zed', notes: 'smith', address2: 'Smith Tower' })
    expect(row.created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
  })
})

describe('deleteContact and contactLinks', () => {
  async function seedLinks(contactId: number): Promise<void> {
    const { lastInsertId: account } = await exec(
      "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) VALUES('Ops','Me','Bank','011000015','x','1234')",
    )
    for (const number of [1001, 1002])
      await exec(
        "INSERT INTO transactions(account_id,type,check_number,date,payee,amount_cents,contact_id) VALUES($1,'check',$2,'2024-05-01','Dana Cole',500,$3)",
        [account, number, contactId],
      )
    await exec(
      "INSERT INTO loans(borrower_name,principal_cents,annual_rate_pct,origination_date,first_payment_date,term_months,payment_cents,contact_id) VALUES('Dana Cole',100000,5,'2024-01-01','2024-02-01',12,8600,$1)",
      [contactId],
    )
  }

  it('counts the links, deletes, sets the links to NULL and keeps their names', async () => {
    await clearBook()
    const id = await saveContact(contact({ name: 'Dana Cole', city: 'Reno', phone: '5554443333', notes: 'x' }))
    const other = await saveContact(contact({ name: 'Unlinked' }))
    await seedLinks(id)
    expect(await contactLinks(id)).toEqual({ checks: 2, loans: 1 })
    expect(await contactLinks(other)).toEqual({ checks: 0, loans: 0 })

    const row = await stored(id)
    const mark = await auditMark()
    await deleteContact(id)
    expect((await listContacts()).map((c) => c.id)).toEqual([other])
    expect(await query('SELECT payee, contact_id FROM transactions ORDER BY id')).toEqual([
      { payee: 'Dana Cole', contact_id: null },
      { payee: 'Dana Cole', contact_id: null },
    ])
    expect(await query('SELECT borrower_name, contact_id FROM loans')).toEqual([
      { borrower_name: 'Dana Cole', contact_id: null },
    ])
    const audit = await auditAfter(mark)
    expect(audit).toEqual([{ action: 'contact_deleted', account_id: null, tx_id: null, detail: JSON.stringify(row) }])
    // The detail carries the columns in table order.
    expect(Object.keys(JSON.parse(audit[0].detail))).toEqual([
      'id', 'name', 'address1', 'address2', 'city', 'state', 'zip', 'phone', 'email', 'notes', 'created_at',
    ])
  })

  it('treats a contact that is already gone as deleted, without an audit row', async () => {
    const mark = await auditMark()
    await deleteContact(987654)
    expect(await auditAfter(mark)).toEqual([])
  })
})
