// How a contact reads in lists, and the quick filter of the contacts page.
import type { Contact } from './contacts'
import { cityStateZip } from './money'
import { formatPhone, phoneDigits } from './phone'

function joinFilled(parts: string[]): string {
  return parts.filter((part) => part.trim() !== '').join(' · ')
}

/** "12 Elm St · Apt 4 · Reno, NV 89501" with the blank parts left out. */
export function contactAddressLine(contact: Contact): string {
  return joinFilled([contact.address1, contact.address2, cityStateZip(contact.city, contact.state, contact.zip)])
}

/** The picker's second line: "Reno, NV · (555) 123-4567" with the empty parts left out. */
export function contactPickerLine(contact: Contact): string {
  return joinFilled([cityStateZip(contact.city, contact.state, ''), formatPhone(contact.phone)])
}

/**
 * Contacts whose name, city, first address line or e-mail contains the text,
 * or whose phone digits contain the text's digits in a row.
 */
export function filterContacts(contacts: Contact[], filter: string): Contact[] {
  const text = filter.trim().toLowerCase()
  if (text === '') return contacts
  const digits = text.replace(/[^0-9]/g, '')
  return contacts.filter(
    (c) =>
      [c.name, c.city, c.address1, c.email].some((field) => field.toLowerCase().includes(text)) ||
      (digits !== '' && phoneDigits(c.phone).includes(digits)),
  )
}
