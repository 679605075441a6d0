// The additional holders of an account, as stored (JSON text) and as printed.

export type CoHolderJoiner = 'and' | 'or' | 'and/or'

export interface CoHolder {
  joiner: CoHolderJoiner
  name: string
}

export const COHOLDER_JOINERS: readonly CoHolderJoiner[] = ['and', 'or', 'and/or']
export const MAX_COHOLDERS = 3

/** Unreadable stored text counts as no additional holders. */
export function parseCoHolders(text: string | null | undefined): CoHolder[] {
  let parsed: unknown
  try {
    parsed = JSON.parse(text || '[]')
  } catch {
    return []
  }
  if (!Array.isArray(parsed)) return []
  const holders: CoHolder[] = []
  for (const element of parsed) {
    const item = (element ?? {}) as { joiner?: unknown; name?: unknown }
    const name = item.name == null ? '' : String(item.name).trim()
    if (!name) continue
    const joiner = COHOLDER_JOINERS.find((known) => known === item.joiner) ?? 'and'
    holders.push({ joiner, name })
  }
  return holders.slice(0, MAX_COHOLDERS)
}

export function serializeCoHolders(list: CoHolder[]): string {
  const kept = list
    .map((holder) => ({ joiner: holder.joiner, name: holder.name.trim() }))
    .filter((holder) => holder.name !== '')
    .slice(0, MAX_COHOLDERS)
  return JSON.stringify(kept)
}

/** "Ann Lee and Bo Lee or Cy Lee" */
export function holdersText(name: string, list: CoHolder[]): string {
  return [name, ...list.map((holder) => `${holder.joiner} ${holder.name}`)].join(' ')
}
