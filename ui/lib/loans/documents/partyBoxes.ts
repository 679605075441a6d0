// The boxes that a lender's or a borrower's name and address print in on the
// loan documents, and the one check that every field fits all of them. A text
// wider than its box wraps within it, and a block taller than its box is set
// smaller; only what does not fit even then is refused where it is typed.

import { cityStateZip } from '../../core/address'
import { formatPhone } from '../../contacts/phone'
import { fitBlock, type BlockBox, type BlockText, type FittedBlock } from '../../documents/textBlock'
import type { PartyBlock } from '../loan'

/** A box and the sizes its party's texts take there. */
export interface PartyBox {
  box: BlockBox
  name: Omit<BlockText, 'text'>
  line: Omit<BlockText, 'text'>
  /** Whether the phone prints under the address. */
  phone: boolean
  /** Whether the address prints, or the name alone. */
  address: boolean
}

/** A bold name of `size` points followed by the step to the next line. */
const name = (size: number, step: number) => ({ size, step, style: 'bold' as const })
const line = (size: number, step: number) => ({ size, step })

const partyBox = (width: number, height: number, nameText: PartyBox['name'], lineText: PartyBox['line'], phone: boolean, address = true): PartyBox => ({
  box: { width, height },
  name: nameText,
  line: lineText,
  phone,
  address,
})

/**
 * Where each block prints. The borrower's block on the statement stands in the
 * window of a standard envelope: it keeps that place and size (four lines of
 * 10 pt) and is set smaller to fit it.
 */
export const PARTY_BOXES = {
  statementLender: partyBox(4.35, 1.0, name(12, 0.19), line(9, 0.15), true),
  statementBorrower: partyBox(3.85, 0.65, name(10, 0.17), line(10, 0.16), false),
  couponLender: partyBox(3.25, 1.0, name(9, 0.15), line(9, 0.14), false),
  couponBorrower: partyBox(3.7, 0.26, { size: 8, step: 0.13 }, line(8, 0.13), false, false),
  receiptLender: partyBox(4.05, 1.2, name(12, 0.19), line(9, 0.15), true),
  receiptBorrower: partyBox(3.75, 1.0, name(11, 0.18), line(10, 0.16), false),
} as const

const BORROWER_BOXES = [PARTY_BOXES.statementBorrower, PARTY_BOXES.couponBorrower, PARTY_BOXES.receiptBorrower]
const LENDER_BOXES = [PARTY_BOXES.statementLender, PARTY_BOXES.couponLender, PARTY_BOXES.receiptLender]

function blockTexts(partyName: string, lines: readonly string[], phone: string, at: PartyBox): BlockText[] {
  const rest = [...(at.address ? lines : []), ...(at.phone ? [phone] : [])]
  return [{ text: partyName, ...at.name }, ...rest.map((text) => ({ text, ...at.line }))]
}

/** The party's name (bold), address lines and, where the box has it, phone, fitted to the box. */
export function fitParty(party: PartyBlock, at: PartyBox): FittedBlock {
  return fitBlock(blockTexts(party.name, party.lines, party.phone, at), at.box)
}

/** The fields of a name and address as the forms hold them. */
export interface PartyFields {
  name: string
  address1: string
  address2: string
  city: string
  state: string
  zip: string
  phone: string
}

const FIELD_NAMES = ['name', 'address', 'second address line', 'city, state and ZIP', 'phone'] as const

/**
 * Why the party cannot be printed whole on the loan documents, naming the
 * field that takes the most lines; null when every box holds it.
 */
export function partyPrintProblem(role: 'borrower' | 'lender', fields: PartyFields): string | null {
  // Every line in its place, empty ones too, so that each count names its field.
  const lines = [fields.address1, fields.address2, cityStateZip(fields.city, fields.state, fields.zip)]
  const phone = formatPhone(fields.phone)
  for (const at of role === 'borrower' ? BORROWER_BOXES : LENDER_BOXES) {
    const fitted = fitBlock(blockTexts(fields.name, lines, phone, at), at.box)
    if (fitted.fits) continue
    const most = fitted.counts.indexOf(Math.max(...fitted.counts))
    return `The ${role}'s ${FIELD_NAMES[most]} is too long to print on statements and receipts: shorten it`
  }
  return null
}
