// What the user reads when a check for updates or an install fails: the
// updater's codes have words of their own, any other failure is shown with
// its text.
import { failureText } from '../core/failure'
import { isHostFailure } from '../core/host'

// The codes the host's updater answers beside its text.
const CODED_TEXTS: Readonly<Record<string, string>> = {
  unverified: 'The update could not be verified, so it was not installed. Nothing was changed.',
  not_on_server: 'The update server did not have an update file. Try again later.',
  unreadable_feed: 'The update server offers an update this program cannot read, so nothing was installed. Try again later.',
}

// The server's own words follow where they name what it offered ("v3.0.0").
function codedText(err: unknown): string | undefined {
  if (!isHostFailure(err) || !(err.code in CODED_TEXTS)) return undefined
  return err.code === 'unreadable_feed' ? `${CODED_TEXTS[err.code]} What the system reported: ${err.message}` : CODED_TEXTS[err.code]
}

export function updateErrorText(err: unknown): string {
  return codedText(err) ?? `Could not check for updates. Check your internet connection. (${failureText(err)})`
}

/** An install's failure: a refused package, a full disk or a system install is no connection problem. */
export function installErrorText(err: unknown): string {
  return codedText(err) ?? `The update could not be installed. Nothing was changed. (${failureText(err)})`
}
