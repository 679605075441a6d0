import { describe, expect, it } from 'vitest'
import type { TransactionRow } from '../register/register'
import { sortQueue } from './printQueue'

const row = (id: number, check_number: number | null) => ({ id, check_number }) as TransactionRow

describe('sortQueue', () => {
  it.each<[string, Array<[number, number | null]>, number[]]>([
    ['lowest number first', [[1, 1003], [2, 1001], [3, 1002]], [2, 3, 1]],
    ['an entry without a number counts as 0 and comes first', [[1, 1001], [2, null], [3, 5]], [2, 3, 1]],
    // The register lists newest first; equal numbers keep that order.
    ['equal numbers keep the given order', [[7, 1001], [3, 1001], [9, 1000], [5, 1001]], [9, 7, 3, 5]],
    ['no number and 0 are the same key', [[4, 0], [2, null], [8, 0]], [4, 2, 8]],
    ['numbers of different accounts are sorted together', [[1, 2001], [2, 1001], [3, 1500]], [2, 3, 1]],
    ['an empty queue', [], []],
  ])('%s', (_, rows, expected) => {
    const given = rows.map(([id, n]) => row(id, n))
    expect(sortQueue(given).map((r) => r.id)).toEqual(expected)
    expect(given.map((r) => r.id)).toEqual(rows.map(([id]) => id))
  })
})
