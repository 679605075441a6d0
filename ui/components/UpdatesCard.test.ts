// @vitest-environment happy-dom
// The updates card and the prompt over a scripted update service.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterAll, afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { eventually } from '../test/eventually'
import { offer, updaterRun, type UpdaterRun } from '../test/fakeUpdater'
import { stopRuns } from '../test/freshRun'

afterAll(stopRuns)
let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  localStorage.clear()
  document.body.innerHTML = ''
})

async function mounted(run: UpdaterRun, file: 'UpdatesCard' | 'UpdatePrompt') {
  const component = (await import(`./${file}.vue`)).default
  const router = createRouter({
    history: createMemoryHistory(),
    routes: ['/', '/updates', '/backup'].map((path) => ({ path, component: { template: '<div />' } })),
  })
  await router.push('/')
  // As at start, the running version is read before anything else.
  await run.updates.loadAppVersion()
  wrapper = mount(component, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router }
}

const button = (w: VueWrapper, label: string) => w.findAll('button').find((b) => b.text() === label)!

describe('UpdatesCard', () => {
  it('before any check reads "never"; a check that finds nothing says so', async () => {
    const run = await updaterRun()
    const { wrapper } = await mounted(run, 'UpdatesCard')
    expect(wrapper.text()).toContain('Quillory 2.0.2')
    expect(wrapper.text()).toContain('Last checked: never. Quillory also checks about once a day.')
    await button(wrapper, 'Check for updates').trigger('click')
    await eventually(() => expect(wrapper.text()).toContain('You have the latest version.'))
    expect(wrapper.text()).not.toContain('never')
  })

  it('after a failed check shows only the error', async () => {
    const run = await updaterRun()
    run.script.check = () => Promise.reject('Connection refused')
    const { wrapper } = await mounted(run, 'UpdatesCard')
    await button(wrapper, 'Check for updates').trigger('click')
    await eventually(() => expect(wrapper.find('[role="alert"]').exists()).toBe(true))
    expect(wrapper.find('[role="alert"]').text()).toBe(
      'Could not check for updates. Check your internet connection. (Connection refused)',
    )
    expect(wrapper.text()).not.toContain('You have the latest version.')
  })

  it('shows the notes as text and the progress labels', async () => {
    const run = await updaterRun()
    run.script.check = async () => offer('2.1.0', '<img src=x onerror=alert(1)> notes')
    const { wrapper } = await mounted(run, 'UpdatesCard')
    await run.updates.checkForUpdates()
    await flushPromises()
    expect(wrapper.text()).toContain('Version 2.1.0 is available')
    expect(wrapper.find('pre').text()).toBe('<img src=x onerror=alert(1)> notes')
    expect(wrapper.find('img').exists()).toBe(false)
    const state = run.updates.useUpdates()
    state.installing = true
    for (const [progress, label, width] of [
      [null, 'Installing…', '100%'],
      [33, 'Downloading… 33%', '33%'],
      [100, 'Installing… the app will restart', '100%'],
    ] as const) {
      state.progress = progress
      await flushPromises()
      expect(wrapper.find('[data-testid="install-progress"]').text()).toBe(label)
      expect(wrapper.find('[role="progressbar"] > div').attributes('style')).toContain(`width: ${width}`)
    }
    expect(button(wrapper, 'Check for updates').attributes('disabled')).toBeDefined()
  })
})

describe('UpdatePrompt', () => {
  it('asks to back up first when no backup was made; Cancel shows the backup page and installs nothing', async () => {
    const run = await updaterRun()
    run.script.check = async () => offer('2.1.0')
    const { wrapper, router } = await mounted(run, 'UpdatePrompt')
    await run.updates.backgroundUpdateCheck()
    await flushPromises()
    const dialog = wrapper.find('[aria-label="Update available"]')
    expect(dialog.text()).toContain('Quillory 2.1.0 is ready')
    expect(dialog.text()).toContain('You have 2.0.2.')
    await button(wrapper, 'Install and restart').trigger('click')
    await eventually(() => expect(document.body.textContent).toContain('Back up before updating?'))
    expect(wrapper.find('[aria-label="Update available"]').exists()).toBe(false)
    expect(document.body.textContent).toContain('Choose Cancel to go to the Backup page first, or Install anyway to continue.')
    await button(wrapper, 'Cancel').trigger('click')
    await eventually(() => expect(router.currentRoute.value.path).toBe('/backup'))
    expect(run.updates.useUpdates().askBackup).toBe(false)
    expect(run.script.calls).not.toContain('plugin:updater|download_and_install')
  })
})
