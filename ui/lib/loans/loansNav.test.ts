import { describe, expect, it } from 'vitest'
import { queryLoanId } from './loansNav'

describe('queryLoanId', () => {
  it.each([
    ['3', 3],
    ['0012', 12],
    [undefined, 0],
    ['', 0],
    ['3abc', 0],
    ['-3', 0],
    [['3', '4'], 0],
  ])('reads %j as %d', (value, id) => {
    expect(queryLoanId(value)).toBe(id)
  })
})
