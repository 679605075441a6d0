import { describe, expect, it } from 'vitest'
import { accountBlockRow } from '../../test/checkFixtures'
import { bankBlockLines, bankBlockWebsite, checkAccountOf, checkDataOf } from './accountBlock'

describe('the bank block by its two switches', () => {
  const address = ['1 Main St', 'Springfield, IL 62702']
  const web = 'firstprairie.example'
  const noAddress = { bank_address1: '', bank_city: '', bank_state: '', bank_zip: '' }
  it.each([
    ['on, address, web off', { print_bank_website: 0 }, address, ''],
    ['on, address, web on', { print_bank_website: 1 }, address, web],
    ['on, address, web on, none stored', { print_bank_website: 1, bank_website: '' }, address, ''],
    ['on, no address, web on', { ...noAddress, print_bank_website: 1 }, [web], ''],
    ['on, no address, web on, none stored', { ...noAddress, print_bank_website: 1, bank_website: ' ' }, [], ''],
    ['on, no address, web off', { ...noAddress, print_bank_website: 0 }, [], ''],
    ['off, web on', { print_bank_address: 0, print_bank_website: 1 }, [web], ''],
    ['off, web on, none stored', { print_bank_address: 0, print_bank_website: 1, bank_website: '' }, [], ''],
    ['off, web off', { print_bank_address: 0, print_bank_website: 0 }, [], ''],
  ])('%s', (_case, overrides, lines, website) => {
    const row = accountBlockRow(overrides)
    expect(bankBlockLines(row)).toEqual(lines)
    expect(bankBlockWebsite(row)).toBe(website)
  })

  it('counts the city line alone as an address', () => {
    const row = accountBlockRow({ bank_address1: '', bank_zip: '', print_bank_website: 1 })
    expect(bankBlockLines(row)).toEqual(['Springfield, IL'])
    expect(bankBlockWebsite(row)).toBe(web)
  })
})

describe('check data from a register entry and its account', () => {
  it('fills the account block', () => {
    const row = accountBlockRow({
      holder_address2: 'Apt 4',
      co_holders: '[{"joiner":"or","name":"Bo Lee"}]',
      signature_data_url: 'data:image/png;base64,AAAA',
    })
    expect(checkAccountOf(row, '12-34567')).toEqual({
      holderName: 'Ann Lee',
      coHolders: [{ joiner: 'or', name: 'Bo Lee' }],
      holderLines: ['12 Elm St', 'Apt 4', 'Springfield, IL 62701'],
      holderPhone: '(217) 555-0100',
      bankName: 'First Prairie Bank',
      bankLines: ['1 Main St', 'Springfield, IL 62702'],
      bankWebsite: '',
      routing: '123456780',
      accountNumber: '12-34567',
      fractionalRouting: '70-2345/719',
      signatureDataUrl: 'data:image/png;base64,AAAA',
    })
  })

  it('drops empty holder lines', () => {
    const row = accountBlockRow({ holder_address1: '', holder_city: '', holder_state: '', holder_zip: '' })
    expect(checkAccountOf(row, '1').holderLines).toEqual([])
  })

  it.each([
    [1042, 1042],
    [null, 0],
  ])('takes check number %j as %d', (number, checkNumber) => {
    const entry = { check_number: number, date: '2026-03-05', payee: 'Acme', memo: 'Rent', amount_cents: 123456 }
    const account = checkAccountOf(accountBlockRow(), '1')
    expect(checkDataOf(entry, account)).toEqual({
      checkNumber,
      date: '2026-03-05',
      payee: 'Acme',
      memo: 'Rent',
      amountCents: 123456,
      isVoid: false,
      account,
    })
  })
})
