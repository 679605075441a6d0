// Mounts a routed page at an address, with a router that knows only that page
// (other addresses show nothing), the way the application's router shows it.
import { mount, type VueWrapper } from '@vue/test-utils'
import { h, type Component } from 'vue'
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router'
import { WAIT_LIMIT_MS } from './limits'
import { settle } from './settle'

const Blank = { render: () => null }

export interface MountedPage {
  page: VueWrapper
  router: Router
}

export interface MountOptions {
  /** Gets what the page leaves uncaught, as the interface's one error handler would. */
  onError?: (err: unknown) => void
}

export async function mountPage(component: Component, pattern: string, address: string, options: MountOptions = {}): Promise<MountedPage> {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: pattern, component },
      { path: '/:other(.*)*', component: Blank },
    ],
  })
  await router.push(address)
  await router.isReady()
  const App = { render: () => h(RouterView) }
  const config = options.onError ? { errorHandler: options.onError } : {}
  const page = mount(App, { global: { plugins: [router], config }, attachTo: document.body })
  return { page, router }
}

/** Waits until `check` gives a value other than undefined, null or false; fails only when it hangs. */
export async function waitFor<T>(check: () => T | Promise<T>, what = 'the condition'): Promise<Exclude<T, false | null | undefined>> {
  const deadline = Date.now() + WAIT_LIMIT_MS
  for (;;) {
    const value = await check()
    if (value !== undefined && value !== null && value !== false) return value as Exclude<T, false | null | undefined>
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await settle()
  }
}
