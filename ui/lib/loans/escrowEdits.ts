// The escrow panel's writes: each checks what was typed, stores it through the
// loan repository and gives back the text the panel shows.
import { applyNotice, checkedBill, recordedEvent, recordNotice, type RecordForm } from './escrowView'
import type { LoanBundle } from './loan'
import {
  addEscrowEvent,
  deleteEscrowEvent,
  deleteEscrowItem,
  saveEscrowItem,
  saveEscrowSettings,
  type EscrowItemInput,
} from './escrowRepo'
import { failureText } from '../core/failure'

/** What the panel shows after a write: a refusal, or the notice of what was stored. */
export type EscrowEditResult = { error: string } | { notice: string }

/** Stores the required monthly amount from the as-of date on, with the cushion it was worked out for. */
export async function applyRequiredEscrow(
  loan: { id: number; payment_cents: number },
  requiredCents: number,
  cushionMonths: number,
  asOf: string,
): Promise<string> {
  await saveEscrowSettings(loan.id, { monthlyCents: requiredCents, cushionMonths, effective: asOf })
  return applyNotice(requiredCents, loan.payment_cents + requiredCents)
}

export function turnEscrowOff(loanId: number): Promise<void> {
  return saveEscrowSettings(loanId, { enabled: false })
}

/** Saves the bill as typed; the first rule it breaks, or null once stored. */
export async function saveBill(loanId: number, bill: EscrowItemInput, amountText: string): Promise<string | null> {
  const checked = checkedBill(bill, amountText)
  if (typeof checked === 'string') return checked
  await saveEscrowItem(loanId, checked)
  return null
}

export function deleteBill(itemId: number): Promise<void> {
  return deleteEscrowItem(itemId)
}

/** Records the entry as typed unless it breaks a rule or would take the escrow balance below zero. */
export async function recordEscrowEntry(bundle: LoanBundle, form: RecordForm): Promise<EscrowEditResult> {
  const event = recordedEvent(form)
  if (typeof event === 'string') return { error: event }
  try {
    await addEscrowEvent(bundle.loan.id, event, bundle.events)
  } catch (failure) {
    return { error: failureText(failure) }
  }
  return { notice: recordNotice(form.type, event.amountCents) }
}

/** Deletes the entry unless that would take the escrow balance below zero; the refusal, or null once deleted. */
export async function deleteEscrowEntry(bundle: LoanBundle, eventId: number): Promise<string | null> {
  try {
    await deleteEscrowEvent(bundle.loan.id, eventId, bundle.events)
  } catch (failure) {
    return failureText(failure)
  }
  return null
}
