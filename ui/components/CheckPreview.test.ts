// @vitest-environment happy-dom
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { checkData } from '../test/checkFixtures'
import type { CheckData } from '../lib/checks/accountBlock'
import { emptyContact, searchContacts } from '../lib/contacts/contacts'
import CheckPreview from './CheckPreview.vue'
import { lineRooms, MEMO_TOO_LONG, PAYEE_TOO_LONG, wordsOnLine } from '../lib/checks/renderCheck'
import { textWidth } from '../lib/documents/pdfDraw'
import { checkLayout } from '../lib/checks/checkLayout'
import { PAPER_DEFAULTS } from '../lib/checks/paper'

vi.mock('../lib/contacts/contacts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../lib/contacts/contacts')>()),
  searchContacts: vi.fn(),
}))

// No host here: texts outside WinAnsi are not measured in these tests.
vi.mock('../lib/documents/textFonts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../lib/documents/textFonts')>()),
  loadTextFonts: vi.fn(async () => {}),
}))

const ACME = { ...emptyContact(), id: 7, name: 'Acme Plumbing' }
beforeEach(() => {
  vi.mocked(searchContacts).mockResolvedValue([ACME])
})

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

function preview(check: Partial<CheckData> = {}, background = 'blue', account = {}) {
  wrapper = mount(CheckPreview, {
    attachTo: document.body,
    props: { check: checkData(check, account), background, date: '2026-03-05', payee: '', amountText: '', memo: '' },
  })
  return wrapper
}

const shown = (w: VueWrapper, selector: string) => (w.find(selector).exists() ? w.get(selector).text() : null)

describe('CheckPreview', () => {
  it.each([
    ['blue', 'rgb(239, 245, 252)', 'rgb(165,192,224)', 'rgb(105,148,200)'],
    ['green', 'rgb(240, 248, 241)', 'rgb(166,206,172)', 'rgb(108,164,118)'],
  ])('draws the %s security background: fill, waves and border', (background, fill, line, border) => {
    const w = preview({}, background)
    expect((w.get('[data-check]').element as HTMLElement).style.backgroundColor).toBe(fill)
    const svg = w.get('svg[data-security]')
    expect(svg.attributes('viewBox')).toBe('0 0 8.5 3.5')
    expect(svg.attributes('preserveAspectRatio')).toBe('none')
    expect(svg.get('path').attributes('stroke')).toBe(line)
    expect(svg.get('path').attributes('d')).toMatch(/^M0\.1 /)
    expect(svg.get('rect').attributes()).toMatchObject({ x: '0.1', y: '0.1', width: '8.3', height: '2.75', stroke: border, 'stroke-width': '2' })
  })

  it.each(['none', 'purple'])('leaves the check white without waves or border for %j', (background) => {
    const w = preview({}, background)
    expect((w.get('[data-check]').element as HTMLElement).style.backgroundColor).toBe('')
    expect(w.find('svg').exists()).toBe(false)
  })

  it.each<[string, number, string | null]>([
    ['an amount above zero: the words, a space and the stars the print draws', 123456, wordsOnLine(123456, checkLayout(PAPER_DEFAULTS).wordsWidth).text],
    ['0: an empty words row', 0, ''],
    ['an amount too large to spell: an empty row, the preview still drawn', 100_000_000_000, ''],
  ])('words for %s', (_, amountCents, words) => {
    expect(shown(preview({ amountCents }), '[data-words]')).toBe(words)
  })

  it('shows the MICR line of the account, and none until the account number is there', async () => {
    const w = preview({ checkNumber: 1001 }, 'blue', { accountNumber: '12-34' })
    const micr = w.get('[data-micr]')
    expect(micr.element.textContent).toBe('\u2448001001\u2448 \u2446123456780\u2446' + ' '.repeat(13) + '12\u244934\u2448')
    // The line ends at the on-us symbol's position, 1.9375 in from the right edge, its baseline 3/16 in above the bottom.
    const style = (micr.element as HTMLElement).style
    expect(style.right).toBe('calc(var(--in) * 1.9375)')
    expect(style.top).toBe(`calc(var(--in) * ${3.5 - 0.1875 - (0.8 * 12) / 72})`)
    await w.setProps({ check: checkData({ checkNumber: 1001 }, { accountNumber: '' }) })
    expect(w.find('[data-micr]').exists()).toBe(false)
  })

  it('shows the holder block, every additional holder, the number, the fractional routing and the bank block', () => {
    const w = preview({ checkNumber: 1042 }, 'blue', {
      coHolders: [{ joiner: 'and/or', name: 'Bo Lee' }],
      bankWebsite: 'firstprairie.example',
    })
    const lines = (selector: string) => w.get(selector).findAll(':scope > div').map((line) => line.text().replace(/\s+/g, ' '))
    expect(lines('[data-holder]')).toEqual(['Ann Lee', 'and/or Bo Lee', '12 Elm St', 'Springfield, IL 62701', '(217) 555-0100'])
    expect(shown(w, '[data-check-number]')).toBe('1042')
    expect(w.text()).toContain('70-2345/719')
    expect(lines('[data-bank]')).toEqual(['First Prairie Bank', '1 Main St firstprairie.example', 'Springfield, IL 62702'])
  })

  it('passes a picked contact on, and tells when the payee is typed again', async () => {
    const w = preview()
    const payee = w.get('input[aria-label="Pay to the order of"]')
    expect(payee.attributes('placeholder')).toBe('Type to search payees')
    await payee.setValue('Ac')
    await flushPromises()
    expect(w.emitted('payee-typed')).toHaveLength(1)
    expect(w.emitted('update:payee')!.at(-1)).toEqual(['Ac'])
    document.querySelector<HTMLElement>('[role=option]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await flushPromises()
    expect(w.emitted('select-contact')).toEqual([[ACME]])
    expect(w.emitted('update:payee')!.at(-1)).toEqual(['Acme Plumbing'])
    await payee.setValue('Acme Plumbing Co')
    expect(w.emitted('payee-typed')).toHaveLength(2)
  })

  it('binds the date, the amount and the memo both ways', async () => {
    const w = preview()
    expect((w.get('input[aria-label="Date"]').element as HTMLInputElement).value).toBe('2026-03-05')
    await w.get('input[aria-label="Amount"]').setValue('12.50')
    await w.get('input[aria-label="Memo"]').setValue('Rent')
    expect(w.emitted('update:amountText')).toEqual([['12.50']])
    expect(w.emitted('update:memo')).toEqual([['Rent']])
    expect(w.get('input[aria-label="Amount"]').attributes()).toMatchObject({ inputmode: 'decimal', placeholder: '0.00' })
  })

  it("shows why a payee or memo too long for its printed line cannot print, by the print's own limit", async () => {
    const w = preview()
    const rooms = lineRooms(PAPER_DEFAULTS)
    const fits = 'W'.repeat(Math.floor(rooms.payee / textWidth('W', 11, 'bold') + 1e-9))
    await w.setProps({ payee: fits })
    expect(w.find('[data-too-long]').exists()).toBe(false)
    await w.setProps({ payee: fits + 'W' })
    expect(shown(w, '[data-too-long="payee"]')).toBe(PAYEE_TOO_LONG)
    await w.setProps({ payee: 'Acme', memo: 'M'.repeat(60) })
    expect(w.find('[data-too-long="payee"]').exists()).toBe(false)
    expect(shown(w, '[data-too-long="memo"]')).toBe(MEMO_TOO_LONG)
    // Wider margins make the payee's line shorter, on the screen as on paper.
    await w.setProps({ memo: '', payee: fits, paper: { ...PAPER_DEFAULTS, marginRight: 1 } })
    expect(shown(w, '[data-too-long="payee"]')).toBe(PAYEE_TOO_LONG)
  })

  it('leaves out the phone where the print leaves it out: three additional holders, three lines and a phone', () => {
    const coHolders = [{ joiner: 'and', name: 'Bo Lee' }, { joiner: 'or', name: 'Cy Lee' }, { joiner: 'and/or', name: 'Di Lee' }]
    const holderLines = ['12 Elm St', 'Apt 4', 'Springfield, IL 62701']
    const w = preview({}, 'blue', { coHolders, holderLines, holderPhone: '(555) 123-4567' })
    expect(shown(w, '[data-holder]')).not.toContain('(555) 123-4567')
    expect(shown(w, '[data-holder]')).toContain('Springfield, IL 62701')
    const fewer = preview({}, 'blue', { coHolders: coHolders.slice(0, 1), holderLines, holderPhone: '(555) 123-4567' })
    expect(shown(fewer, '[data-holder]')).toContain('(555) 123-4567')
  })
})
