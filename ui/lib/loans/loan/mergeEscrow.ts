// Escrow shown beside the ledger's payment lines: what was recorded with each
// payment, or for a projected payment the escrow scheduled at its date.

import type { LedgerLine, LoanEvent } from './types'

export type ProjectedEscrow = number | ((date: string) => number)

export function mergeEscrowIntoLines(
  lines: readonly LedgerLine[],
  events: readonly LoanEvent[],
  escrow: ProjectedEscrow,
): LedgerLine[] {
  const recorded = new Map<number, number>()
  for (const ev of events) if (ev.id !== undefined) recorded.set(ev.id, ev.escrowCents ?? 0)
  const escrowOf = (line: LedgerLine): number => {
    if (line.projected) return typeof escrow === 'function' ? escrow(line.date) : escrow
    return line.eventId === undefined ? 0 : (recorded.get(line.eventId) ?? 0)
  }
  return lines.map((line) => (line.kind === 'payment' ? { ...line, escrowCents: escrowOf(line) } : line))
}
