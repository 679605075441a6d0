// @vitest-environment happy-dom
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { afterEach, describe, expect, it } from 'vitest'
import ConfirmDialog from './ConfirmDialog.vue'

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

function mountDialog(props: Record<string, unknown> = {}): VueWrapper {
  wrapper = mount(ConfirmDialog, {
    props: { open: true, title: 'Delete this contact?', ...props },
    slots: { default: '<p>Ada will be removed.</p><p>Second line.</p>' },
    attachTo: document.body,
  })
  return wrapper
}

const buttons = (w: VueWrapper) => w.findAll('button')
const confirmButton = (w: VueWrapper) => buttons(w)[1]

describe('ConfirmDialog', () => {
  it('renders nothing while closed', () => {
    const w = mountDialog({ open: false })
    expect(w.find('[role="dialog"]').exists()).toBe(false)
  })

  it('shows title, body and buttons in a modal dialog above the page', () => {
    const w = mountDialog({ confirmLabel: 'Delete', danger: true })
    const dialog = w.get('[role="dialog"]')
    expect(dialog.attributes('aria-modal')).toBe('true')
    expect(dialog.get('h2').text()).toBe('Delete this contact?')
    expect(dialog.attributes('aria-labelledby')).toBe(dialog.get('h2').attributes('id'))
    expect(dialog.findAll('p').map((p) => p.text())).toEqual(['Ada will be removed.', 'Second line.'])
    expect(buttons(w).map((b) => b.text())).toEqual(['Cancel', 'Delete'])
    expect(confirmButton(w).classes()).toEqual(expect.arrayContaining(['btn', 'bg-red-600!']))
    expect(w.classes()).toContain('z-dialog')
    expect(w.find('input').exists()).toBe(false)
  })

  it('reads "OK" without a confirm label and uses the primary colour without danger', () => {
    const w = mountDialog()
    expect(confirmButton(w).text()).toBe('OK')
    expect(confirmButton(w).classes()).not.toContain('bg-red-600!')
  })

  it('emits confirm with the empty text, and cancel, from the buttons', async () => {
    const w = mountDialog()
    await confirmButton(w).trigger('click')
    await buttons(w)[0].trigger('click')
    expect(w.emitted('confirm')).toEqual([['']])
    expect(w.emitted('cancel')).toEqual([[]])
  })

  it('never closes itself', async () => {
    const w = mountDialog()
    await confirmButton(w).trigger('click')
    await buttons(w)[0].trigger('click')
    expect(w.find('[role="dialog"]').exists()).toBe(true)
  })

  it('passes the typed reason with confirm, from the button and from Enter in the field', async () => {
    const w = mountDialog({ askReason: true })
    const field = w.get('input')
    expect(field.attributes('placeholder')).toBe('Reason (optional)')
    await field.setValue('bounced')
    await confirmButton(w).trigger('click')
    await field.trigger('keydown', { key: 'Enter' })
    expect(w.emitted('confirm')).toEqual([['bounced'], ['bounced']])
  })

  it('confirms with the empty text when no reason was typed', async () => {
    const w = mountDialog({ askReason: true })
    await w.get('input').trigger('keydown', { key: 'Enter' })
    expect(w.emitted('confirm')).toEqual([['']])
  })

  it('empties the reason each time it opens', async () => {
    const w = mountDialog({ askReason: true })
    await w.get('input').setValue('first time')
    await w.setProps({ open: false })
    await w.setProps({ open: true })
    expect((w.get('input').element as HTMLInputElement).value).toBe('')
    await confirmButton(w).trigger('click')
    expect(w.emitted('confirm')).toEqual([['']])
  })

  it('takes the focus when it opens, so Escape cancels at once, from the panel and from the reason field', async () => {
    const w = mountDialog({ askReason: true })
    await nextTick()
    const panel = w.get('[role="dialog"]').element as HTMLElement
    expect(document.activeElement).toBe(panel)
    panel.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    expect(w.emitted('cancel')).toEqual([[]])
    ;(w.get('input').element as HTMLElement).focus()
    await w.get('input').trigger('keydown', { key: 'Escape' })
    expect(w.emitted('cancel')).toEqual([[], []])
    expect(w.emitted('confirm')).toBeUndefined()
  })

  it('gives the focus back to what held it when it closes', async () => {
    const opener = document.createElement('button')
    document.body.append(opener)
    opener.focus()
    const w = mountDialog({ open: false })
    await w.setProps({ open: true })
    await nextTick()
    expect(document.activeElement).toBe(w.get('[role="dialog"]').element)
    await w.setProps({ open: false })
    expect(document.activeElement).toBe(opener)
    opener.remove()
  })

  it('ignores clicks on the backdrop', async () => {
    const w = mountDialog()
    await w.trigger('click')
    await w.trigger('mousedown')
    expect(w.emitted('confirm')).toBeUndefined()
    expect(w.emitted('cancel')).toBeUndefined()
  })

  it.each([false, true])('keeps Tab and Shift+Tab among its own controls (reason field: %s)', async (askReason) => {
    const outside = document.createElement('button')
    document.body.append(outside)
    const w = mountDialog({ askReason })
    await nextTick()
    const controls = [...(askReason ? [w.get('input').element] : []), ...buttons(w).map((b) => b.element)] as HTMLElement[]
    const first = controls[0]
    const last = controls[controls.length - 1]
    last.focus()
    const forward = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true })
    last.dispatchEvent(forward)
    expect(forward.defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(first)
    const back = new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true, cancelable: true })
    first.dispatchEvent(back)
    expect(back.defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(last)
    // From the panel itself (where the focus lands on opening) Shift+Tab goes to the last control too.
    const panel = w.get('[role="dialog"]').element as HTMLElement
    panel.focus()
    panel.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true, cancelable: true }))
    expect(document.activeElement).toBe(last)
    // Between its own controls the browser moves on as usual.
    first.focus()
    const inner = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true })
    first.dispatchEvent(inner)
    expect(inner.defaultPrevented).toBe(false)
    await w.trigger('keydown', { key: 'Escape' })
    expect(w.emitted('cancel')).toHaveLength(1)
    outside.remove()
  })
})
