import { describe, expect, it } from 'vitest'
import { lenderDefaults } from '../lender'
import { borrowerParty, lenderParty } from './partyBlock'
import type { LoanRow } from './types'

const loan: LoanRow = {
  id: 7, borrower_name: 'Bo Rower', address1: '9 Elm St', address2: 'Apt 4', city: 'Peoria', state: 'IL', zip: '61602',
  phone: '309.555.0101', email: 'bo@example.com', notes: '', principal_cents: 1_000_000, annual_rate_pct: 6,
  origination_date: '2024-01-15', first_payment_date: '2024-02-15', term_months: 12, payment_cents: 86_066,
  day_count: '30/360', status: 'active', created_at: '2024-01-15 10:00:00', escrow_enabled: 0,
  escrow_monthly_cents: 0, escrow_cushion_months: 0, contact_id: null,
}

describe('borrowerParty', () => {
  it.each<[string, Partial<LoanRow>, string[], string]>([
    ['a full address', {}, ['9 Elm St', 'Apt 4', 'Peoria, IL 61602'], '(309) 555-0101'],
    ['no second line', { address2: '' }, ['9 Elm St', 'Peoria, IL 61602'], '(309) 555-0101'],
    ['only a zip', { address1: '', address2: '', city: '', state: '' }, ['61602'], '(309) 555-0101'],
    ['no address at all', { address1: '', address2: '', city: '', state: '', zip: '' }, [], '(309) 555-0101'],
    ['a phone without digits', { phone: 'none' }, ['9 Elm St', 'Apt 4', 'Peoria, IL 61602'], ''],
  ])('with %s', (_label, change, lines, phone) => {
    expect(borrowerParty({ ...loan, ...change })).toEqual({ name: 'Bo Rower', lines, phone })
  })
})

describe('lenderParty', () => {
  it('reads the name, address and phone of the lender settings', () => {
    const lender = { ...lenderDefaults(), name: ' Ada ', address1: '1 Main St', city: 'Springfield', state: 'IL', phone: '5551234567', message: 'Thanks' }
    expect(lenderParty(lender)).toEqual({ name: ' Ada ', lines: ['1 Main St', 'Springfield, IL'], phone: '(555) 123-4567' })
  })

  it('is empty for the defaults', () => {
    expect(lenderParty(lenderDefaults())).toEqual({ name: '', lines: [], phone: '' })
  })
})
