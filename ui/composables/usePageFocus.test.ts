// @vitest-environment happy-dom
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, reactive, ref } from 'vue'
import { afterEach, describe, expect, it } from 'vitest'
import { controlInRow, focusedControl, landFocus, placeInRow, useFocusKeeper, type FocusTarget } from './usePageFocus'

interface Row {
  id: number
  actions: string[]
}

// A page as the keeper sees it: a heading, the message boxes, an Add button
// with its form, and a table whose rows have actions (keyed by label, so a
// changed action is a new button, as on the register).
function pageState() {
  return reactive({
    rows: [
      { id: 1, actions: ['Clear', 'Void', 'Delete'] },
      { id: 2, actions: [] },
      { id: 3, actions: ['Uncleared', 'Void', 'Delete'] },
    ] as Row[],
    formOpen: false,
    addDisabled: false,
    error: '',
    success: '',
    heading: true,
    note: false,
    listShown: true,
  })
}
type PageState = ReturnType<typeof pageState>

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

function mountPage(state: PageState): HTMLElement {
  const Page = defineComponent({
    setup() {
      const area = ref<HTMLElement>()
      useFocusKeeper(area)
      return () =>
        h('div', { ref: area }, [
          h('div', [
            state.heading ? h('h1', 'Register') : null,
            state.note ? h('p', 'Loading…') : null,
            state.error ? h('div', { role: 'alert' }, state.error) : null,
            state.success ? h('div', { role: 'status' }, state.success) : null,
            state.formOpen ? h('form', [h('input', { name: 'first' }), h('input', { name: 'second' })]) : null,
            h('button', { id: 'add', disabled: state.addDisabled }, 'Add'),
            state.listShown
              ? h('section', [
                  h('button', { id: 'new-row' }, 'New row'),
                  h('table', [
                    h(
                      'tbody',
                      state.rows.map((row) =>
                        h(
                          'tr',
                          { key: row.id, 'data-key': row.id },
                          row.actions.length ? row.actions.map((action) => h('button', { key: action }, action)) : [h('td', 'no actions')],
                        ),
                      ),
                    ),
                  ]),
                ])
              : null,
          ]),
        ])
    },
  })
  wrapper = mount(Page, { attachTo: document.body })
  return wrapper.element as HTMLElement
}

const button = (page: HTMLElement, rowId: number, label: string) =>
  [...page.querySelectorAll<HTMLElement>(`tr[data-key="${rowId}"] button`)].find((b) => b.textContent === label)!

// What a user hears the focus is on: the row and the label, or the element's own name.
function focusedName(): string {
  const active = document.activeElement as HTMLElement | null
  if (!active || active === document.body) return 'body'
  const row = active.closest('tr')
  if (row) return `row ${row.getAttribute('data-key')} ${active.textContent}`
  if (active.id) return `#${active.id}`
  return active.getAttribute('name') ?? active.getAttribute('role') ?? active.tagName.toLowerCase()
}

// The web view takes the focus from a control that is disabled (and, as
// happy-dom does, from one removed); happy-dom blurs no disabled control.
function dropFocusIfGone() {
  const active = document.activeElement as HTMLButtonElement | null
  if (!active?.disabled) return
  active.disabled = false
  active.blur()
  active.disabled = true
}

interface ActionCase {
  name: string
  /** The control the user pressed. */
  pressed: (page: HTMLElement) => HTMLElement
  /** What the action changes, and the targets it names (read after it). */
  act: (state: PageState, page: HTMLElement) => { change: () => void; targets: FocusTarget[] }
  expected: string
}

const ACTIONS: ActionCase[] = [
  {
    name: 'a form opened by its button: the first field',
    pressed: (page) => page.querySelector('#add')!,
    act: (state, page) => ({ change: () => (state.formOpen = true), targets: [() => page.querySelector<HTMLElement>('form input')] }),
    expected: 'first',
  },
  {
    name: 'a form closed: the button that opened it',
    pressed: (page) => page.querySelector('#add')!,
    act: (state) => {
      const opener = focusedControl()
      state.formOpen = true
      return { change: () => (state.formOpen = false), targets: [opener] }
    },
    expected: '#add',
  },
  {
    name: 'Void: the same row, its next action',
    pressed: (page) => button(page, 1, 'Void'),
    act: (state) => ({ change: () => (state.rows[0].actions = ['Delete']), targets: [placeInRow()] }),
    expected: 'row 1 Delete',
  },
  {
    name: 'Clear: the action that took its place',
    pressed: (page) => button(page, 1, 'Clear'),
    act: (state) => ({ change: () => (state.rows[0].actions = ['Uncleared', 'Void', 'Delete']), targets: [placeInRow()] }),
    expected: 'row 1 Uncleared',
  },
  {
    name: 'an action that stays: itself',
    pressed: (page) => button(page, 1, 'Void'),
    act: (state) => ({ change: () => (state.rows[0].actions = ['Reprint', 'Clear', 'Void', 'Delete']), targets: [placeInRow()] }),
    expected: 'row 1 Void',
  },
  {
    name: 'a deleted row: the next row with actions, at that place',
    pressed: (page) => button(page, 1, 'Delete'),
    act: (state) => ({ change: () => state.rows.splice(0, 1), targets: [placeInRow()] }),
    expected: 'row 3 Delete',
  },
  {
    name: 'the last row deleted: the row before with actions',
    pressed: (page) => button(page, 3, 'Void'),
    act: (state) => ({ change: () => state.rows.splice(2, 1), targets: [placeInRow()] }),
    expected: 'row 1 Void',
  },
  {
    name: 'the list gone whole (its last row deleted): the next target named',
    pressed: (page) => button(page, 1, 'Delete'),
    act: (state, page) => ({ change: () => (state.listShown = false), targets: [placeInRow(), page.querySelector<HTMLElement>('#add')] }),
    expected: '#add',
  },
  {
    name: "the only row deleted, nothing else named: the first control of the row's section",
    pressed: (page) => button(page, 1, 'Delete'),
    act: (state) => ({ change: () => (state.rows = []), targets: [placeInRow()] }),
    expected: '#new-row',
  },
  {
    name: 'a row drawn anew: its control found by key and label',
    pressed: (page) => page.querySelector('#add')!,
    act: (state, page) => ({
      change: () => (state.rows = state.rows.map((row) => ({ ...row, id: row.id }))),
      targets: [controlInRow(() => page, 3, 'Void')],
    }),
    expected: 'row 3 Void',
  },
  {
    name: 'a disabled target: the next one named',
    pressed: (page) => button(page, 1, 'Void'),
    act: (state, page) => ({ change: () => (state.addDisabled = true), targets: [page.querySelector<HTMLElement>('#add'), () => button(page, 3, 'Void')] }),
    expected: 'row 3 Void',
  },
  {
    name: 'nothing named and the focus lost: the failure',
    pressed: (page) => page.querySelector('#add')!,
    act: (state) => ({
      change: () => {
        state.error = 'Enter a valid amount'
        state.success = 'Saved'
        state.addDisabled = true
      },
      targets: [null],
    }),
    expected: 'alert',
  },
  {
    name: 'nothing named and the focus lost: the success',
    pressed: (page) => page.querySelector('#add')!,
    act: (state) => ({
      change: () => {
        state.success = 'Backup saved'
        state.addDisabled = true
      },
      targets: [],
    }),
    expected: 'status',
  },
  {
    name: 'nothing named, no message: the heading',
    pressed: (page) => page.querySelector('#add')!,
    act: (state) => ({ change: () => (state.addDisabled = true), targets: [] }),
    expected: 'h1',
  },
  {
    name: 'nothing named and the focus kept (a field in error): where it is',
    pressed: (page) => page.querySelector('#add')!,
    act: (state) => ({ change: () => (state.error = 'Name is required'), targets: [() => null] }),
    expected: '#add',
  },
]

describe('landFocus', () => {
  it.each(ACTIONS)('$name', async ({ pressed, act, expected }) => {
    const state = pageState()
    const page = mountPage(state)
    pressed(page).focus()
    const { change, targets } = act(state, page)
    await nextTick()
    await landFocus(async () => {
      change()
      await nextTick()
      dropFocusIfGone()
    }, ...targets)
    expect(focusedName()).toBe(expected)
  })

  it('holds the keeper back while the action runs: the focus moves once, to the target', async () => {
    const state = pageState()
    const page = mountPage(state)
    button(page, 1, 'Void').focus()
    const moves: string[] = []
    document.addEventListener('focusin', () => moves.push(focusedName()))
    await landFocus(async () => {
      state.rows[0].actions = ['Delete']
      state.error = 'Voided'
      await nextTick()
      dropFocusIfGone()
      // A later change, as a reload brings, while the action is still running.
      state.rows[2].actions = ['Delete']
      await nextTick()
    }, page.querySelector<HTMLElement>('#add'))
    expect(moves).toEqual(['#add'])
  })
})

describe('useFocusKeeper', () => {
  const cases: { name: string; focus: (page: HTMLElement) => HTMLElement; change: (state: PageState) => void; expected: string }[] = [
    { name: 'a row removed by a reload: the next row', focus: (page) => button(page, 1, 'Void'), change: (state) => state.rows.splice(0, 1), expected: 'row 3 Void' },
    { name: 'the last row removed by a reload: its section', focus: (page) => button(page, 3, 'Void'), change: (state) => (state.rows = []), expected: '#new-row' },
    {
      name: 'an action gone from its row: the one at its place',
      focus: (page) => button(page, 3, 'Uncleared'),
      change: (state) => (state.rows[2].actions = ['Clear', 'Void', 'Delete']),
      expected: 'row 3 Clear',
    },
    {
      name: 'a control outside any row removed: the message',
      focus: (page) => page.querySelector<HTMLElement>('form input')!,
      change: (state) => {
        state.formOpen = false
        state.success = 'Saved'
      },
      expected: 'status',
    },
    {
      name: 'a control outside any row removed, no message: the heading',
      focus: (page) => page.querySelector<HTMLElement>('form input')!,
      change: (state) => (state.formOpen = false),
      expected: 'h1',
    },
  ]

  it.each(cases)('$name', async ({ focus, change, expected }) => {
    const state = pageState()
    state.formOpen = true
    const page = mountPage(state)
    await nextTick()
    focus(page).focus()
    change(state)
    await nextTick()
    dropFocusIfGone()
    // The keeper answers the page's next change.
    state.note = true
    await nextTick()
    await new Promise((settled) => setTimeout(settled))
    expect(focusedName()).toBe(expected)
  })

  it('gives the focus back to a button once its work is done and it is enabled again', async () => {
    const state = pageState()
    const page = mountPage(state)
    page.querySelector<HTMLElement>('#add')!.focus()
    state.addDisabled = true
    await nextTick()
    dropFocusIfGone()
    await new Promise((settled) => setTimeout(settled))
    expect(focusedName()).toBe('body')
    state.addDisabled = false
    await nextTick()
    await new Promise((settled) => setTimeout(settled))
    expect(focusedName()).toBe('#add')
  })

  it('leaves the focus where the user put it', async () => {
    const state = pageState()
    const page = mountPage(state)
    page.querySelector<HTMLElement>('#add')!.focus()
    ;(document.activeElement as HTMLElement).blur()
    state.error = 'Something'
    await nextTick()
    await new Promise((settled) => setTimeout(settled))
    expect(focusedName()).toBe('body')
  })
})
