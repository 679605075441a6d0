import { describe, expect, it } from 'vitest'
import { docBytes, extractText } from '../../../test/readPdf'
import { sampleBundle, sampleLender, SAMPLE_PERIOD } from '../../../test/loanDocuments'
import { widestReceiptLine } from '../../../test/widestValues'
import { borrowerParty, lenderParty, loanStatementData } from '../loan'
import { partyPrintProblem, type PartyFields } from './partyBoxes'
import { renderPaymentsReceivedPdf, renderReceiptPdf } from './renderReceipt'
import { renderStatementPdf } from './renderStatement'

const WORDS = 'Apartment 3B Rear Building Featherstonehaugh-Worthington Suite 1400 '

/** Every field of the party the same number of characters long, cut from realistic words. */
function filled(n: number): PartyFields {
  const text = (start: number) => (WORDS.repeat(20).slice(start) + '').slice(0, n).trim()
  return { name: text(0), address1: text(13), address2: text(27), city: text(40), state: 'ME', zip: '04101-1234', phone: '2075550148' }
}

/** The longest party of equal fields the forms take, and the first one they refuse. */
function longestTaken(role: 'borrower' | 'lender'): { taken: PartyFields; refused: PartyFields } {
  let n = 1
  while (partyPrintProblem(role, filled(n + 1)) === null) n++
  return { taken: filled(n), refused: filled(n + 1) }
}

const squeeze = (text: string) => text.replace(/\s+/g, '')
const pdfText = async (doc: Parameters<typeof docBytes>[0]) => squeeze((await extractText(docBytes(doc))).flat().join(''))

describe('names and addresses on the loan documents', () => {
  it.each(['borrower', 'lender'] as const)('the longest %s the forms take prints whole on the statement, its coupon and the receipts', async (role) => {
    const { taken, refused } = longestTaken(role)
    expect(taken.name.length).toBeGreaterThan(40)
    expect(partyPrintProblem(role, refused)).toMatch(new RegExp(`^The ${role}'s .+ is too long to print on statements and receipts: shorten it$`))

    const bundle = sampleBundle()
    const lender = role === 'lender' ? { ...sampleLender, ...taken } : { ...sampleLender }
    if (role === 'borrower') bundle.loan = { ...bundle.loan, borrower_name: taken.name, ...taken }
    const statement = loanStatementData(bundle, lender, SAMPLE_PERIOD.from, SAMPLE_PERIOD.to)
    const parties = { lender: lenderParty(lender), borrower: borrowerParty(bundle.loan) }
    const line = widestReceiptLine()
    const documents = [
      renderStatementPdf(statement, SAMPLE_PERIOD.to),
      renderReceiptPdf({ ...parties, loanNumber: 'L-0007', line, escrowOn: true }),
      renderPaymentsReceivedPdf({ ...parties, loanNumber: 'L-0007', from: '2026-01-01', to: '2026-12-31', lines: [line], escrowOn: true, printed: '2026-12-31' }),
    ]
    const fields = [taken.name, taken.address1, taken.address2, `${taken.city}, ${taken.state} ${taken.zip}`]
    for (const doc of documents) {
      const text = await pdfText(doc)
      expect(text.includes('…')).toBe(false)
      expect(text).toContain(squeeze(taken.name))
    }
    // Statement (the window and, for the lender, the coupon too) and receipt carry the address.
    for (const doc of documents.slice(0, 2)) {
      const text = await pdfText(doc)
      for (const field of fields) expect(text).toContain(squeeze(field))
    }
  })

  it('names the field that takes the most lines', () => {
    const short = filled(10)
    expect(partyPrintProblem('borrower', { ...short, address2: WORDS.repeat(6) })).toBe(
      "The borrower's second address line is too long to print on statements and receipts: shorten it",
    )
    expect(partyPrintProblem('lender', { ...short, name: WORDS.repeat(8) })).toBe(
      "The lender's name is too long to print on statements and receipts: shorten it",
    )
  })

  it('takes the sample parties as they are', () => {
    expect(partyPrintProblem('lender', sampleLender)).toBeNull()
    expect(partyPrintProblem('borrower', { ...sampleBundle().loan, name: sampleBundle().loan.borrower_name })).toBeNull()
  })
})
