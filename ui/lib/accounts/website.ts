// A bank's web address: the canonical form of a typed one, and how it prints.

const SCHEME = /^[a-z][a-z0-9+.-]*:/i
const NOT_A_WEB_ADDRESS = 'That does not look like a web address'

/** The canonical form of a typed web address, "" for none. */
export function normalizeWebsite(typed: string): string {
  const text = typed.trim()
  if (!text) return ''
  let url: URL
  try {
    url = new URL(SCHEME.test(text) ? text : `https://${text}`)
  } catch {
    throw new Error(NOT_A_WEB_ADDRESS)
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    throw new Error('Use a web address that starts with http:// or https://')
  }
  if (!url.hostname.includes('.') || /\s/.test(text)) throw new Error(NOT_A_WEB_ADDRESS)
  return url.href.replace(/\/$/, '')
}

/** The address as printed: no scheme, no trailing "/". */
export function websiteDisplay(address: string): string {
  return address.replace(/^https?:\/\//i, '').replace(/\/$/, '')
}
