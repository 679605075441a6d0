// @vitest-environment happy-dom
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { reactive } from 'vue'
import { lenderDefaults, type LenderSettings } from '../lib/loans/lender'
import { fullLender } from '../test/lenderData'
import LenderBox from './LenderBox.vue'

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

/** Mounted on a page's working copy, as `v-model="lender"` binds it. */
function mountBox(start: Partial<LenderSettings> = {}) {
  const lender = reactive({ ...lenderDefaults(), ...start })
  wrapper = mount(LenderBox, { props: { modelValue: lender }, attachTo: document.body })
  return { lender, box: wrapper }
}

const header = () => wrapper!.find('section > div').text()
const button = () => wrapper!.find('button[type="button"]')
const save = () => wrapper!.find('button[type="submit"]')
const form = () => wrapper!.find('form')
const field = (label: string) => {
  const id = wrapper!.findAll('label').find((l) => l.text() === label)!.attributes('for')
  return wrapper!.find(`#${CSS.escape(id!)}`)
}

describe('LenderBox without a name', () => {
  it('says "not set yet" in amber and shows the form with Save disabled', () => {
    mountBox()
    expect(header()).toContain('From (your name on statements and receipts):')
    expect(wrapper!.find('.text-amber-700').text()).toBe('not set yet')
    expect(button().text()).toBe('Set up')
    expect(form().exists()).toBe(true)
    expect((save().element as HTMLButtonElement).disabled).toBe(true)
  })

  it('counts a name of spaces as empty', () => {
    mountBox({ name: '   ' })
    expect(header()).toContain('not set yet')
    expect((save().element as HTMLButtonElement).disabled).toBe(true)
    expect(button().text()).toBe('Set up')
  })

  it('edits the working copy in place; the first character enables Save, shows the name and turns the button into Hide', async () => {
    const { lender } = mountBox()
    await field('Name').setValue('A')
    expect(lender.name).toBe('A')
    expect(header()).toContain('A')
    expect(header()).not.toContain('not set yet')
    expect(button().text()).toBe('Hide')
    expect((save().element as HTMLButtonElement).disabled).toBe(false)
    await field('Address').setValue('1 Main St')
    await wrapper!.find('input[placeholder="City"]').setValue('Springfield')
    await field('Message on statements (optional)').setValue('Thank you')
    expect(lender).toMatchObject({ name: 'A', address1: '1 Main St', city: 'Springfield', message: 'Thank you' })
    expect(form().exists()).toBe(true)
  })

  it('keeps the form shown after Hide, only the button turning back to "Set up"', async () => {
    mountBox()
    await field('Name').setValue(' ')
    expect(button().text()).toBe('Hide')
    await button().trigger('click')
    expect(button().text()).toBe('Set up')
    expect(form().exists()).toBe(true)
  })

  it('does not save on Enter while the name is empty', async () => {
    mountBox()
    await form().trigger('submit')
    expect(wrapper!.emitted('save')).toBeUndefined()
  })
})

describe('LenderBox with a name', () => {
  it('shows the name as typed with the form closed and the button "Edit"', () => {
    mountBox({ ...fullLender, name: '  Ada Lender ' })
    expect(wrapper!.find('[data-test="lender-name"]').element.textContent).toBe('  Ada Lender ')
    expect(button().text()).toBe('Edit')
    expect(form().exists()).toBe(false)
  })

  it('opens and closes the form by its button', async () => {
    mountBox({ ...fullLender })
    await button().trigger('click')
    expect(form().exists()).toBe(true)
    expect(button().text()).toBe('Hide')
    expect((field('Address 2').element as HTMLInputElement).value).toBe('Suite 2')
    await button().trigger('click')
    expect(form().exists()).toBe(false)
    expect(button().text()).toBe('Edit')
  })

  it('emits save on submit (the Save button or Enter in a field) and closes the form', async () => {
    const { lender } = mountBox({ ...fullLender })
    await button().trigger('click')
    await field('Name').setValue('Ada B. Lender')
    await form().trigger('submit')
    expect(wrapper!.emitted('save')).toEqual([[]])
    expect(form().exists()).toBe(false)
    expect(button().text()).toBe('Edit')
    expect(lender.name).toBe('Ada B. Lender')
  })

  it('formats the phone and refuses a third character of the state', async () => {
    const { lender } = mountBox({ ...fullLender })
    await button().trigger('click')
    expect(wrapper!.find('input[placeholder="State"]').attributes('maxlength')).toBe('2')
    await field('Phone').setValue('2175550123')
    expect(lender.phone).toBe('(217) 555-0123')
  })
})

describe('LenderBox with a name or address no document can print', () => {
  it('refuses to save, naming the field, and saves once it is shortened', async () => {
    const { box, lender } = mountBox({ ...fullLender, address2: 'Building C Suite 1400 Attention Loan Servicing '.repeat(30) })
    await button().trigger('click')
    await form().trigger('submit')
    expect(box.emitted('save')).toBeUndefined()
    expect(box.find('[role="alert"]').text()).toBe("The lender's second address line is too long to print on statements and receipts: shorten it")
    lender.address2 = 'Suite 1400'
    await form().trigger('submit')
    expect(box.emitted('save')).toHaveLength(1)
  })
})
