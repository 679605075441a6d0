// A lender record with every field filled.
import type { LenderSettings } from '../lib/loans/lender'

export const fullLender: Readonly<LenderSettings> = Object.freeze({
  name: 'Ada Lender',
  address1: '1 Main St',
  address2: 'Suite 2',
  city: 'Springfield',
  state: 'IL',
  zip: '62701',
  phone: '(555) 555-5555',
  message: 'Thank you',
})
