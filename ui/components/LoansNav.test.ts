// @vitest-environment happy-dom
import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import LoansNav from './LoansNav.vue'

const Blank = { template: '<div />' }

async function navAt(address: string) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/loans', component: Blank },
      { path: '/loans/new', component: Blank },
      { path: '/loans/payment', component: Blank },
      { path: '/loans/statements', component: Blank },
      { path: '/loans/receipts', component: Blank },
      { path: '/loans/:id(\\d+)', component: Blank },
    ],
  })
  await router.push(address)
  await router.isReady()
  return mount(LoansNav, { global: { plugins: [router] } })
}

const marked = (w: Awaited<ReturnType<typeof navAt>>) => w.findAll('a[aria-current="page"]').map((a) => a.text())

describe('LoansNav', () => {
  it('shows the five tabs in order with their addresses', async () => {
    const w = await navAt('/loans')
    expect(w.findAll('a').map((a) => [a.text(), a.attributes('href')])).toEqual([
      ['Dashboard', '/loans'],
      ['New loan', '/loans/new'],
      ['Accept payment', '/loans/payment'],
      ['Statements', '/loans/statements'],
      ['Receipts', '/loans/receipts'],
    ])
  })

  it.each([
    ['/loans', ['Dashboard']],
    ['/loans/new', ['New loan']],
    ['/loans/payment?loan=3', ['Accept payment']],
    ['/loans/statements?loan=3', ['Statements']],
    ['/loans/receipts', ['Receipts']],
    ['/loans/12', []],
  ])('at %s marks %j', async (address, expected) => {
    const w = await navAt(address)
    expect(marked(w)).toEqual(expected)
    for (const a of w.findAll('a')) expect(a.classes().includes('font-medium')).toBe(expected.includes(a.text()))
  })
})
