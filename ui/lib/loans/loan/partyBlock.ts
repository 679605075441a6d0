// The name, address and phone blocks of lender and borrower on statements and receipts.
import type { LenderSettings } from '../lender'
import { cityStateZip } from '../../core/address'
import { formatPhone } from '../../contacts/phone'
import type { LoanRow } from './types'

export interface PartyBlock {
  name: string
  /** Address lines with the empty ones left out. */
  lines: string[]
  phone: string
}

type Address = Pick<LoanRow, 'address1' | 'address2' | 'city' | 'state' | 'zip' | 'phone'>

function partyBlock(name: string, a: Address): PartyBlock {
  const lines = [a.address1, a.address2, cityStateZip(a.city, a.state, a.zip)].filter((line) => line !== '')
  return { name, lines, phone: formatPhone(a.phone) }
}

export function borrowerParty(row: LoanRow): PartyBlock {
  return partyBlock(row.borrower_name, row)
}

export function lenderParty(lender: LenderSettings): PartyBlock {
  return partyBlock(lender.name, lender)
}
