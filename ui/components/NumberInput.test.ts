// @vitest-environment happy-dom
import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import NumberInput from './NumberInput.vue'

function field(modelValue: number) {
  const updates: number[] = []
  const w = mount(NumberInput, { props: { modelValue, 'onUpdate:modelValue': (v: number) => { updates.push(v); void w.setProps({ modelValue: v }) } } })
  return { w, updates, input: () => w.get('input').element as HTMLInputElement }
}

describe('NumberInput', () => {
  it.each<[string, number]>([
    ['0.75', 0.75],
    ['-0.2', -0.2],
    ['', NaN],
    ['   ', NaN],
    ['0,05', NaN],
    ['-0,03', NaN],
    ['abc', NaN],
    ['1e999', NaN],
    ['12', 12],
  ])('reads %j as %d', async (typed, expected) => {
    const { w, updates } = field(0.5)
    await w.get('input').setValue(typed)
    expect(updates).toEqual([expected])
  })

  it('leaves a cleared field empty while it reads as no number', async () => {
    const { w, input, updates } = field(0.5)
    await w.get('input').setValue('')
    expect(updates).toEqual([NaN])
    expect(input().value).toBe('')
  })

  it('shows a new value given from outside', async () => {
    const { w, input } = field(0.5)
    await w.setProps({ modelValue: 0.25 })
    expect(input().value).toBe('0.25')
  })
})
