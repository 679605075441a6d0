// How a contact reads in lists, and the quick filter of the contacts page.
import type { Contact } from './contacts'
import { cityStateZip } from '../core/address'
import { formatPhone, phoneDigits } from './phone'
import { lookupText } from '../core/typedText'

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

/** A contact with the texts its row shows and the filter reads, made once per load. */
export interface ContactListing {
  contact: Contact
  address: string
  phone: string
  // Name, city, first address line and e-mail, as looked up (cleaned, quotes folded), in lower case.
  searched: string[]
  digits: string
}

export function contactListing(contact: Contact): ContactListing {
  return {
    contact,
    address: contactAddressLine(contact),
    phone: formatPhone(contact.phone),
    searched: [contact.name, contact.city, contact.address1, contact.email].map((field) => lookupText(field).toLowerCase()),
    digits: phoneDigits(contact.phone),
  }
}

/**
 * Listings whose name, city, first address line or e-mail contains the text,
 * or whose phone digits contain the text's digits in a row.
 */
export function filterListings(listings: readonly ContactListing[], filter: string): readonly ContactListing[] {
  const text = lookupText(filter).trim().toLowerCase()
  if (text === '') return listings
  const digits = text.replace(/[^0-9]/g, '')
  return listings.filter(
    (listing) => listing.searched.some((field) => field.includes(text)) || (digits !== '' && listing.digits.includes(digits)),
  )
}

export function filterContacts(contacts: Contact[], filter: string): Contact[] {
  return filterListings(contacts.map(contactListing), filter).map((listing) => listing.contact)
}
