// @vitest-environment happy-dom
// The paper configuration page over the real host core.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { useFileHost } from '../test/fileHost'
import { settle } from '../test/settle'
import { PAPER_DEFAULTS } from '../lib/checks/paper'
import { loadPaperSettings, savePaperSettings } from '../lib/checks/paperStore'
import PaperConfigPage from './PaperConfigPage.vue'

useFileHost()

let page: VueWrapper | undefined
afterEach(() => {
  page?.unmount()
  page = undefined
})

const field = (w: VueWrapper, label: string) => {
  const id = w.findAll('label').find((l) => l.text() === label)!.attributes('for')
  return w.get(`#${CSS.escape(id!)}`)
}
const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)!

describe('PaperConfigPage', () => {
  it('loads the stored settings and saves the whole form', async () => {
    await savePaperSettings({ ...PAPER_DEFAULTS, marginLeft: 0.6, checksPerPage: 1, position: 'middle' })
    page = mount(PaperConfigPage, { attachTo: document.body })
    await settle()
    const w = page
    expect((field(w, 'Left').element as HTMLInputElement).value).toBe('0.6')
    expect((field(w, 'Check position').element as HTMLSelectElement).value).toBe('middle')
    await field(w, 'Left').setValue('0')
    await field(w, 'Offset Y').setValue('-0.05')
    await field(w, 'Checks per page').setValue('3')
    expect(w.findAll('label').some((l) => l.text() === 'Check position')).toBe(false)
    await button(w, 'Save').trigger('click')
    await settle()
    expect(w.get('[role="status"]').text()).toBe('Saved')
    expect(await loadPaperSettings()).toEqual({ ...PAPER_DEFAULTS, marginLeft: 0, offsetY: -0.05, checksPerPage: 3, position: 'middle' })
  })

  it('asks for an account before printing a test check, the settings saved all the same', async () => {
    page = mount(PaperConfigPage, { attachTo: document.body })
    await settle()
    await field(page, 'MICR font size').setValue('14')
    await button(page, 'Print test check (VOID)').trigger('click')
    await settle()
    expect(page.get('[role="alert"]').text()).toBe('Add a bank account before printing a test check.')
    expect((await loadPaperSettings()).micrFontSize).toBe(14)
  })

  it.each<[string, string, string]>([
    ['MICR font size', '', 'MICR font size must be a number from 8 to 16 points'],
    ['MICR font size', '-12', 'MICR font size must be a number from 8 to 16 points'],
    ['MICR font size', '0.0001', 'MICR font size must be a number from 8 to 16 points'],
    ['Offset X', '1e308', 'Offset X must be a number from -0.5 to 0.5 inches'],
    ['Top', '0.51', 'Top margin must be a number from 0 to 0.5 inches'],
    ['MICR from bottom', '0', 'MICR from bottom must be a number from 0.125 to 0.625 inches'],
    ['Offset X', '0,05', 'Offset X must be a number from -0.5 to 0.5 inches'],
    ['Offset Y', '-0,03', 'Offset Y must be a number from -0.5 to 0.5 inches'],
    ['Top', '0,3', 'Top margin must be a number from 0 to 0.5 inches'],
    ['Left', '', 'Left margin must be a number from 0 to 1.5 inches'],
    ['Top', '', 'Top margin must be a number from 0 to 0.5 inches'],
    ['Right', ' ', 'Right margin must be a number from 0 to 1.5 inches'],
    ['Offset X', '', 'Offset X must be a number from -0.5 to 0.5 inches'],
    ['MICR from bottom', '', 'MICR from bottom must be a number from 0.125 to 0.625 inches'],
  ])('refuses %s of %j on Save and on the test check, saving nothing', async (label, typed, text) => {
    await savePaperSettings({ ...PAPER_DEFAULTS })
    page = mount(PaperConfigPage, { attachTo: document.body })
    await settle()
    await button(page, 'Save').trigger('click')
    await settle()
    expect(page.get('[role="status"]').text()).toBe('Saved')
    await field(page, label).setValue(typed)
    for (const action of ['Save', 'Print test check (VOID)']) {
      await button(page, action).trigger('click')
      await settle()
      expect(page.get('[role="alert"]').text()).toBe(text)
      expect(page.find('[role="status"]').exists()).toBe(false)
    }
    expect(await loadPaperSettings()).toEqual(PAPER_DEFAULTS)
  })

  it('takes each setting at both ends of its range', async () => {
    const { PAPER_RANGES } = await import('../lib/checks/paper')
    page = mount(PaperConfigPage, { attachTo: document.body })
    await settle()
    const labels: Record<string, string> = { marginLeft: 'Left', marginRight: 'Right', marginTop: 'Top' }
    for (const { field: key, label, min, max } of PAPER_RANGES)
      for (const value of [min, max]) {
        await field(page, labels[key] ?? label).setValue(String(value))
        await button(page, 'Save').trigger('click')
        await settle()
        expect(page.get('[role="status"]').text()).toBe('Saved')
        expect((await loadPaperSettings())[key]).toBe(value)
        await field(page, labels[key] ?? label).setValue(String(PAPER_DEFAULTS[key]))
      }
  })
})
