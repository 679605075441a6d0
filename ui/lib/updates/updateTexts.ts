// What the user reads when a check for updates or an install fails.

function errorMessage(err: unknown): string {
  if (typeof err === 'string') return err
  if (err !== null && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string')
    return (err as { message: string }).message
  return String(err)
}

// The texts a check and an install share: a signature refused, a file the server lacks.
function serverOrSignatureText(message: string): string | null {
  const lower = message.toLowerCase()
  if (lower.includes('signature')) return 'The update could not be verified, so it was not installed. Nothing was changed.'
  if (lower.includes('404') || lower.includes('not found') || lower.includes('status'))
    return 'The update server did not have an update file. Try again later.'
  return null
}

export function updateErrorText(err: unknown): string {
  const message = errorMessage(err)
  return serverOrSignatureText(message) ?? `Could not check for updates. Check your internet connection. (${message})`
}

/** An install's failure: a refused package, a full disk or a system install is no connection problem. */
export function installErrorText(err: unknown): string {
  const message = errorMessage(err)
  return serverOrSignatureText(message) ?? `The update could not be installed. Nothing was changed. (${message})`
}
