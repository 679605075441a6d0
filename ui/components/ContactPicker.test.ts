// @vitest-environment happy-dom
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { emptyContact, searchContacts, type Contact } from '../lib/contacts/contacts'
import ContactPicker from './ContactPicker.vue'

vi.mock('../lib/contacts/contacts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../lib/contacts/contacts')>()),
  searchContacts: vi.fn(),
}))

// Each search waits until the test answers it.
interface PendingSearch {
  text: string
  limit: number | undefined
  answer(contacts: Contact[]): Promise<void>
}
let searches: PendingSearch[]

beforeEach(() => {
  searches = []
  vi.mocked(searchContacts).mockImplementation(
    (text, limit) =>
      new Promise((resolve) => {
        searches.push({
          text,
          limit,
          async answer(contacts) {
            resolve(contacts)
            await flushPromises()
          },
        })
      }),
  )
})

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  document.body.innerHTML = ''
})

let nextId = 1
const contact = (fields: Partial<Contact>): Contact => ({ ...emptyContact(), id: nextId++, ...fields })

const smithSons = contact({ name: 'Smith & Sons', city: 'Dayton', state: 'OH', phone: '5551234567' })
const blacksmith = contact({ name: 'Blacksmith Supply' })
const joMiller = contact({ name: 'Jo Miller', city: 'Smithville' })

function mountPicker(props: Record<string, unknown> = {}, parent?: HTMLElement) {
  const host = document.createElement('div')
  ;(parent ?? document.body).appendChild(host)
  wrapper = mount(ContactPicker, {
    props: { 'onUpdate:modelValue': (v: string) => wrapper!.setProps({ modelValue: v }), ...props },
    attachTo: host,
  })
  return wrapper
}

const input = () => wrapper!.get('input')
const inputEl = () => input().element as HTMLInputElement
const list = () => document.body.querySelector('[role="listbox"]')
const rows = () => [...document.body.querySelectorAll('[role="option"]')] as HTMLElement[]
const rowNames = () => rows().map((row) => row.children[0].textContent)
const highlighted = () => rows().findIndex((row) => row.getAttribute('aria-selected') === 'true')

async function focus() {
  inputEl().focus()
  await flushPromises()
}

async function type(text: string) {
  inputEl().value = text
  await input().trigger('input')
}

function key(name: string, target: HTMLElement = inputEl()): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true })
  target.dispatchEvent(event)
  return event
}

// Opens with the text typed and the latest search answered.
async function openWith(text: string, contacts: Contact[]) {
  await focus()
  await type(text)
  await searches.at(-1)!.answer(contacts)
}

describe('ContactPicker input', () => {
  it('is a combobox without browser autocomplete, taking class, placeholder and label', () => {
    mountPicker({ inputClass: 'input w-full', placeholder: 'Pay to', ariaLabel: 'Payee', id: 'payee' })
    expect(input().attributes()).toMatchObject({
      role: 'combobox',
      'aria-autocomplete': 'list',
      'aria-expanded': 'false',
      autocomplete: 'off',
      class: 'input w-full',
      placeholder: 'Pay to',
      'aria-label': 'Payee',
      id: 'payee',
    })
  })

  it('reports every edit as typed and as the new value', async () => {
    mountPicker({ modelValue: 'Jo' })
    expect(inputEl().value).toBe('Jo')
    await type('Jon')
    await type('Jo')
    expect(wrapper!.emitted('typed')).toHaveLength(2)
    expect(wrapper!.emitted('update:modelValue')).toEqual([['Jon'], ['Jo']])
  })
})

describe('ContactPicker list', () => {
  it('opens on focus with the first contacts for an empty text', async () => {
    mountPicker()
    await focus()
    expect(searches.map((s) => [s.text, s.limit])).toEqual([['', 8]])
    expect(input().attributes('aria-expanded')).toBe('true')
    await searches[0].answer([blacksmith, joMiller])
    expect(rowNames()).toEqual(['Blacksmith Supply', 'Jo Miller'])
    expect(highlighted()).toBe(-1)
  })

  it('shows nothing for an empty text and an empty address book', async () => {
    mountPicker()
    await focus()
    await searches[0].answer([])
    expect(list()).toBeNull()
  })

  it('says that an unknown name will be saved, or the text it is given', async () => {
    mountPicker()
    await openWith('Nobody', [])
    expect(list()!.textContent).toBe('No saved contact. It will be saved when you continue.')
    wrapper!.unmount()
    mountPicker({ noMatchText: 'No borrower yet.' })
    await openWith('Nobody', [])
    expect(list()!.textContent).toBe('No borrower yet.')
  })

  it('shows the name and the city, state and formatted phone of each row', async () => {
    mountPicker()
    await openWith('s', [smithSons, blacksmith])
    const [first, second] = rows()
    expect([...first.children].map((part) => part.textContent)).toEqual(['Smith & Sons', 'Dayton, OH · (555) 123-4567'])
    expect(second.children).toHaveLength(1)
  })

  it('highlights the first name that begins with the text, and none when names only contain it', async () => {
    mountPicker()
    await openWith('SMI', [smithSons, blacksmith, joMiller])
    expect(highlighted()).toBe(0)
    await type('smi ')
    await searches.at(-1)!.answer([blacksmith, joMiller])
    expect(rowNames()).toEqual(['Blacksmith Supply', 'Jo Miller'])
    expect(highlighted()).toBe(-1)
  })

  it.each([
    ['a no-break space', 'Smith\u00a0&'],
    ['a narrow no-break space', 'smith\u202f&'],
    ['an ideographic space', 'Smith\u3000& S'],
  ])('highlights the name typed with %s', async (_, typed) => {
    mountPicker()
    await openWith(typed, [smithSons, blacksmith])
    expect(highlighted()).toBe(0)
  })

  it('highlights a name with a plain apostrophe for a typographic one, and the other way round', async () => {
    const plain = contact({ name: "O'Brien Tools" })
    const curly = contact({ name: 'O\u2019Hara' })
    mountPicker()
    await openWith('o\u2019b', [curly, plain])
    expect(highlighted()).toBe(1)
    await type("o'h")
    await searches.at(-1)!.answer([plain, curly])
    expect(highlighted()).toBe(1)
  })

  it('shows only the answer of the latest search when answers arrive out of order', async () => {
    mountPicker()
    await focus()
    await type('s')
    await type('sm')
    expect(searches.map((s) => s.text)).toEqual(['', 's', 'sm'])
    await searches[2].answer([smithSons])
    await searches[1].answer([blacksmith, joMiller])
    await searches[0].answer([joMiller])
    expect(rowNames()).toEqual(['Smith & Sons'])
    expect(highlighted()).toBe(0)
  })

  it('keeps the latest answer that arrives after the list closed', async () => {
    mountPicker()
    await focus()
    await type('jo')
    key('Escape')
    await flushPromises()
    expect(list()).toBeNull()
    await searches.at(-1)!.answer([joMiller])
    // Reopened: the kept answer shows while the new search is under way.
    key('ArrowDown')
    await flushPromises()
    expect(searches).toHaveLength(3)
    expect(rowNames()).toEqual(['Jo Miller'])
    expect(highlighted()).toBe(0)
  })

  it('sits 2 pixels under the input, at least 300 pixels wide, and follows scrolling', async () => {
    const scroller = document.createElement('div')
    document.body.appendChild(scroller)
    mountPicker({}, scroller)
    let rect = new DOMRect(40, 100, 200, 30)
    const measured = vi.spyOn(inputEl(), 'getBoundingClientRect').mockImplementation(() => rect)
    vi.spyOn(inputEl(), 'getClientRects').mockImplementation(() => [rect] as unknown as DOMRectList)
    await openWith('s', [smithSons])
    const style = () => (list() as HTMLElement).style
    expect([style().top, style().left, style().width]).toEqual(['132px', '40px', '300px'])

    rect = new DOMRect(40, 60, 420, 30)
    scroller.dispatchEvent(new Event('scroll'))
    await flushPromises()
    expect([style().top, style().width]).toEqual(['92px', '420px'])

    rect = new DOMRect(10, 20, 200, 30)
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect([style().top, style().left]).toEqual(['52px', '10px'])

    key('Escape')
    const calls = measured.mock.calls.length
    scroller.dispatchEvent(new Event('scroll'))
    window.dispatchEvent(new Event('resize'))
    expect(measured.mock.calls.length).toBe(calls)
  })

  it('keeps its place when the input is not rendered', async () => {
    mountPicker()
    vi.spyOn(inputEl(), 'getClientRects').mockImplementation(() => [] as unknown as DOMRectList)
    const measured = vi.spyOn(inputEl(), 'getBoundingClientRect')
    await openWith('s', [smithSons])
    expect(measured).not.toHaveBeenCalled()
    expect((list() as HTMLElement).style.top).toBe('0px')
  })
})

describe('ContactPicker keys', () => {
  it('opens a closed list with ArrowDown or ArrowUp and ignores other keys', async () => {
    mountPicker()
    await focus()
    await searches[0].answer([blacksmith])
    key('Escape')
    await flushPromises()
    expect(key('Enter').defaultPrevented).toBe(false)
    expect(list()).toBeNull()
    key('ArrowUp')
    await flushPromises()
    expect(list()).not.toBeNull()
    expect(highlighted()).toBe(-1)
    key('Escape')
    key('ArrowDown')
    await flushPromises()
    expect(list()).not.toBeNull()
    expect(wrapper!.emitted('select')).toBeUndefined()
  })

  it('moves the highlight with the arrows, from nothing to the first row, and stops at the last', async () => {
    mountPicker()
    await openWith('x', [smithSons, blacksmith, joMiller])
    expect(highlighted()).toBe(-1)
    const up = key('ArrowUp')
    await flushPromises()
    expect(up.defaultPrevented).toBe(true)
    expect(highlighted()).toBe(0)
    for (const expected of [1, 2, 2]) {
      const down = key('ArrowDown')
      await flushPromises()
      expect(down.defaultPrevented).toBe(true)
      expect(highlighted()).toBe(expected)
    }
    key('ArrowUp')
    key('ArrowUp')
    key('ArrowUp')
    await flushPromises()
    expect(highlighted()).toBe(0)
  })

  it('chooses the highlighted row with Enter and keeps the focus in the input', async () => {
    mountPicker()
    await openWith('smi', [smithSons, blacksmith])
    const enter = key('Enter')
    await flushPromises()
    expect(enter.defaultPrevented).toBe(true)
    expect(wrapper!.emitted('select')).toEqual([[smithSons]])
    expect(wrapper!.emitted('update:modelValue')!.at(-1)).toEqual(['Smith & Sons'])
    expect(inputEl().value).toBe('Smith & Sons')
    expect(list()).toBeNull()
    expect(input().attributes('aria-expanded')).toBe('false')
    expect(document.activeElement).toBe(inputEl())
    expect(wrapper!.emitted('typed')).toHaveLength(1)
  })

  it('leaves Enter to the form when no row is highlighted', async () => {
    mountPicker()
    await openWith('ville', [joMiller])
    expect(key('Enter').defaultPrevented).toBe(false)
    await flushPromises()
    expect(wrapper!.emitted('select')).toBeUndefined()
    expect(list()).not.toBeNull()
  })

  it('closes on Escape without letting the page see the key', async () => {
    const page = document.createElement('div')
    document.body.appendChild(page)
    const pageKeys = vi.fn()
    page.addEventListener('keydown', pageKeys)
    mountPicker({}, page)
    await openWith('smi', [smithSons])
    const escape = key('Escape')
    await flushPromises()
    expect(list()).toBeNull()
    expect(escape.defaultPrevented).toBe(false)
    expect(pageKeys).not.toHaveBeenCalled()
    // Closed, Escape goes on to the page.
    key('Escape')
    expect(pageKeys).toHaveBeenCalledTimes(1)
  })

  it('chooses the highlighted row with Tab and lets the focus move on', async () => {
    mountPicker()
    await openWith('blac', [blacksmith])
    const focusSpy = vi.spyOn(inputEl(), 'focus')
    const tab = key('Tab')
    await flushPromises()
    expect(tab.defaultPrevented).toBe(false)
    expect(wrapper!.emitted('select')).toEqual([[blacksmith]])
    expect(list()).toBeNull()
    expect(focusSpy).not.toHaveBeenCalled()
  })

  it('only closes on Tab with nothing highlighted', async () => {
    mountPicker()
    await openWith('ville', [joMiller])
    expect(key('Tab').defaultPrevented).toBe(false)
    await flushPromises()
    expect(list()).toBeNull()
    expect(wrapper!.emitted('select')).toBeUndefined()
  })
})

describe('ContactPicker pointer and focus', () => {
  it('highlights the row under a moving pointer', async () => {
    mountPicker()
    await openWith('x', [smithSons, blacksmith])
    rows()[1].dispatchEvent(new MouseEvent('mousemove', { bubbles: true }))
    await flushPromises()
    expect(highlighted()).toBe(1)
  })

  it('closes 120 ms after the input loses the focus', async () => {
    mountPicker()
    await openWith('x', [smithSons])
    vi.useFakeTimers()
    inputEl().blur()
    vi.advanceTimersByTime(119)
    await flushPromises()
    expect(list()).not.toBeNull()
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(list()).toBeNull()
  })

  it('takes a click on a row although the blur would close the list', async () => {
    mountPicker()
    await openWith('x', [smithSons, blacksmith])
    vi.useFakeTimers()
    inputEl().blur()
    vi.advanceTimersByTime(100)
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true })
    rows()[1].dispatchEvent(press)
    await flushPromises()
    // The press itself does not take the focus; the choice gives it back to the input.
    expect(press.defaultPrevented).toBe(true)
    expect(wrapper!.emitted('select')).toEqual([[blacksmith]])
    expect(inputEl().value).toBe('Blacksmith Supply')
    expect(document.activeElement).toBe(inputEl())
    vi.advanceTimersByTime(200)
    await flushPromises()
    expect(wrapper!.emitted('select')).toHaveLength(1)
  })

  it('removes its list and listeners when it is removed', async () => {
    mountPicker()
    await openWith('x', [smithSons])
    const removed = vi.spyOn(window, 'removeEventListener')
    wrapper!.unmount()
    wrapper = undefined
    expect(list()).toBeNull()
    expect(removed.mock.calls.map(([type]) => type).sort()).toEqual(['resize', 'scroll'])
  })
})
