// The address book: listing, the type-ahead search, saving, save-by-name for
// payees and borrowers, deleting and counting what points to a contact.
import { formatPhone } from './phone'
import { auditStatement, auditWhenStatement, batch, exec, query, rowRef } from '../core/repo'
import { cleanText, directionControlProblem, foldQuotes, foldQuotesSql, lookupText } from '../core/typedText'

export interface Contact {
  id?: number
  name: string
  address1: string
  address2: string
  city: string
  state: string
  zip: string
  phone: string
  email: string
  notes: string
  created_at?: string
}

/** The columns a save writes, in statement order. */
export const contactFields = ['name', 'address1', 'address2', 'city', 'state', 'zip', 'phone', 'email', 'notes'] as const
type ContactField = (typeof contactFields)[number]

const placeholders = (n: number) => Array.from({ length: n }, (_, i) => `$${i + 1}`).join(',')

const INSERT_SQL = `INSERT INTO contacts(${contactFields.join(',')}) VALUES(${placeholders(contactFields.length)})`

// A caller of the save-by-name that brings no notes leaves the stored ones alone.
const fieldsButNotes = contactFields.filter((field) => field !== 'notes')

export function emptyContact(): Contact {
  return { name: '', address1: '', address2: '', city: '', state: '', zip: '', phone: '', email: '', notes: '' }
}

function normalizeContact(contact: Contact): Contact {
  return { ...contact, name: cleanText(contact.name).trim(), phone: formatPhone(contact.phone) }
}

function values(contact: Contact, fields: readonly ContactField[] = contactFields): string[] {
  return fields.map((field) => contact[field])
}

// The looked-up columns with "O’Brien" matching "O'Brien".
const FOLDED_NAME = foldQuotesSql('name')
const FOLDED_CITY = foldQuotesSql('city')
const FOLDED_ADDRESS1 = foldQuotesSql('address1')

export function listContacts(): Promise<Contact[]> {
  return query<Contact>('SELECT * FROM contacts ORDER BY name COLLATE NOCASE')
}

/**
 * Contacts for the type-ahead: the text anywhere in name, city or first address
 * line, or its digits in a row in the phone; names that begin with it first.
 * "%" and "_" typed by the user keep their pattern meaning.
 */
export function searchContacts(text: string, limit = 8): Promise<Contact[]> {
  const trimmed = lookupText(text).trim()
  if (trimmed === '') return query<Contact>('SELECT * FROM contacts ORDER BY name COLLATE NOCASE LIMIT $1', [limit])
  const digits = trimmed.replace(/[^0-9]/g, '')
  return query<Contact>(
    `SELECT * FROM contacts WHERE ${FOLDED_NAME} LIKE $1 COLLATE NOCASE OR ${FOLDED_CITY} LIKE $1 COLLATE NOCASE OR ${FOLDED_ADDRESS1} LIKE $1 COLLATE NOCASE` +
      " OR ($2 <> '' AND replace(replace(replace(replace(phone,'(',''),')',''),'-',''),' ','') LIKE $3)" +
      ` ORDER BY (${FOLDED_NAME} LIKE $4 COLLATE NOCASE) DESC, name COLLATE NOCASE LIMIT $5`,
    [`%${trimmed}%`, digits, `%${digits}%`, `${trimmed}%`, limit],
  )
}

async function updateContact(id: number, contact: Contact, fields: readonly ContactField[] = contactFields): Promise<void> {
  const sets = fields.map((field, i) => `${field}=$${i + 1}`).join(',')
  await exec(`UPDATE contacts SET ${sets} WHERE id=$${fields.length + 1}`, [...values(contact, fields), id])
}

async function insertContact(contact: Contact): Promise<number> {
  const [inserted] = await batch([{ sql: INSERT_SQL, values: values(contact) }, auditStatement('contact_created', null, null, contact.name)])
  return inserted.lastInsertId
}

/** Saves by id, or adds a new contact; returns its id. */
export async function saveContact(contact: Contact): Promise<number> {
  const normalized = normalizeContact(contact)
  // A nameless contact could never be found or picked again.
  if (normalized.name === '') throw new Error('Name is required')
  const direction = directionControlProblem('The name', normalized.name)
  if (direction !== null) throw new Error(direction)
  if (normalized.id == null) return insertContact(normalized)
  await updateContact(normalized.id, normalized)
  return normalized.id
}

/**
 * Saves a payee or borrower without asking: by id when it has one (stored notes
 * kept unless new ones are given), else into the empty fields of the one
 * contact of that name, else as a new contact. Null when the name is blank.
 */
export async function upsertContactByName(contact: Contact): Promise<number | null> {
  const record = normalizeContact(contact)
  if (record.name === '') return null
  const direction = directionControlProblem('The name', record.name)
  if (direction !== null) throw new Error(direction)
  if (record.id != null) {
    await updateContact(record.id, record, record.notes === '' ? fieldsButNotes : contactFields)
    return record.id
  }
  const sameName = await query<Contact>(`SELECT * FROM contacts WHERE ${FOLDED_NAME} = $1 COLLATE NOCASE`, [foldQuotes(record.name)])
  if (sameName.length !== 1) return insertContact(record)
  const stored = sameName[0]
  const merged: Contact = { ...stored }
  for (const field of contactFields) if (stored[field] === '' && record[field] !== '') merged[field] = record[field]
  return saveContact(merged)
}

/** Deletes a contact; the checks and loans that pointed to it keep their own copies. */
export async function deleteContact(id: number): Promise<void> {
  await batch([
    { sql: 'DELETE FROM contacts WHERE id=$1 RETURNING *', values: [id] },
    auditWhenStatement(rowRef(0, 'id'), 'contact_deleted', null, null, rowRef(0)),
  ])
}

export interface ContactLinks {
  checks: number
  loans: number
}

export async function contactLinks(id: number): Promise<ContactLinks> {
  const [checks] = await query<{ n: number }>('SELECT count(*) n FROM transactions WHERE contact_id=$1', [id])
  const [loans] = await query<{ n: number }>('SELECT count(*) n FROM loans WHERE contact_id=$1', [id])
  return { checks: checks.n, loans: loans.n }
}
