// @vitest-environment happy-dom
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import PhoneInput from './PhoneInput.vue'

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

// Mounted with its value bound back, as v-model does.
function mountPhone(modelValue = '', attrs: Record<string, unknown> = {}) {
  wrapper = mount(PhoneInput, {
    props: { modelValue, 'onUpdate:modelValue': (v: string) => wrapper!.setProps({ modelValue: v }) },
    attrs,
    attachTo: document.body,
  })
  return wrapper.element as HTMLInputElement
}

function caretAt(input: HTMLInputElement, start: number, end = start) {
  input.focus()
  input.setSelectionRange(start, end)
}

// What the browser does for a typed or pasted text: replace the selection, then fire input.
function typeText(input: HTMLInputElement, text: string) {
  const start = input.selectionStart ?? input.value.length
  const end = input.selectionEnd ?? start
  input.value = input.value.slice(0, start) + text + input.value.slice(end)
  input.setSelectionRange(start + text.length, start + text.length)
  input.dispatchEvent(new Event('input', { bubbles: true }))
}

// Backspace: the component may take it over; otherwise the browser deletes.
function backspace(input: HTMLInputElement): boolean {
  const event = new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true })
  input.dispatchEvent(event)
  if (event.defaultPrevented) return true
  const start = input.selectionStart!
  const end = input.selectionEnd!
  const from = start === end ? Math.max(0, start - 1) : start
  input.value = input.value.slice(0, from) + input.value.slice(end)
  input.setSelectionRange(from, from)
  input.dispatchEvent(new Event('input', { bubbles: true }))
  return false
}

const emitted = () => (wrapper!.emitted('update:modelValue') ?? []).map(([v]) => v)

describe('PhoneInput', () => {
  it('is a numeric phone field without autocomplete that takes the parent classes', () => {
    const input = mountPhone('', { class: 'input' })
    expect(input.tagName).toBe('INPUT')
    expect(input.type).toBe('tel')
    expect(input.getAttribute('inputmode')).toBe('numeric')
    expect(input.getAttribute('autocomplete')).toBe('off')
    expect(input.placeholder).toBe('(555) 555-5555')
    expect(input.classList.contains('input')).toBe(true)
  })

  it('shows a bound value in the formatted form without changing it', () => {
    const input = mountPhone('555.123.4567')
    expect(input.value).toBe('(555) 123-4567')
    expect(emitted()).toEqual([])
  })

  it('formats progressively while digits are typed one by one', () => {
    const input = mountPhone()
    const shown: string[] = []
    for (const digit of '15551234567') {
      typeText(input, digit)
      shown.push(input.value)
      expect(input.selectionStart).toBe(input.value.length)
    }
    expect(shown).toEqual([
      '(1',
      '(15',
      '(155',
      '(155) 5',
      '(155) 51',
      '(155) 512',
      '(155) 512-3',
      '(155) 512-34',
      '(155) 512-345',
      '(155) 512-3456',
      '(555) 123-4567',
    ])
    expect(emitted()).toEqual(shown)
  })

  it.each([
    // shown, caret, typed, result, caret after
    ['(555', 4, 'a', '(555', 4],
    ['(555) 123-4567', 7, '9', '(555) 192-3456', 8],
    ['(555) 12', 1, '0', '(055) 512', 2],
    ['(555) 123-4567', 14, '8', '(555) 123-4567', 14],
  ])('with %j and the caret at %i, typing %j shows %j with the caret at %i', (shown, caret, typed, result, after) => {
    const input = mountPhone(shown)
    caretAt(input, caret)
    typeText(input, typed)
    expect(input.value).toBe(result)
    expect(input.selectionStart).toBe(after)
    expect(input.selectionEnd).toBe(after)
  })

  it('keeps only the phone digits of a pasted text', () => {
    const input = mountPhone('(555) 1')
    caretAt(input, 0, input.value.length)
    typeText(input, 'tel: +1 (212) 555-0199')
    expect(input.value).toBe('(212) 555-0199')
    expect(emitted()).toEqual(['(212) 555-0199'])
  })

  it.each([
    // shown, caret, result, caret after, taken over from the browser
    ['(555) 123-4567', 10, '(555) 124-567', 8, true],
    ['(555) 123-4567', 6, '(551) 234-567', 3, true],
    ['(555', 1, '(555', 1, true],
    ['(555) 1', 7, '(555', 4, false],
    ['(555) 123-4567', 2, '(551) 234-567', 1, false],
  ])('Backspace in %j at %i gives %j with the caret at %i', (shown, caret, result, after, takenOver) => {
    const input = mountPhone(shown)
    caretAt(input, caret)
    expect(backspace(input)).toBe(takenOver)
    expect(input.value).toBe(result)
    expect(input.selectionStart).toBe(after)
    expect(input.selectionEnd).toBe(after)
  })

  it('leaves Backspace over a selection or at the start to the browser', () => {
    const input = mountPhone('(555) 123-4567')
    caretAt(input, 5, 10)
    expect(backspace(input)).toBe(false)
    expect(input.value).toBe('(555) 456-7')
    caretAt(input, 0)
    expect(backspace(input)).toBe(false)
    expect(input.value).toBe('(555) 456-7')
  })
})
