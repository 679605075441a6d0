/** "L-" and the loan id padded to four digits: 7 gives L-0007. */
export function formatLoanNumber(id: number): string {
  return 'L-' + String(id).padStart(4, '0')
}
