// Account numbers sealed with AES-256-GCM under the host's master key, and the
// keyed fingerprint that lets the database refuse the same account twice.
import { base64ToBytes, bytesToBase64 } from './base64'
import { masterKey as storedMasterKey } from './host'

const NONCE_BYTES = 12
const KEY_TEXT = /^[0-9a-f]{64}$/
const FINGERPRINT_PREFIX = 'quillory-account|'

const encoder = new TextEncoder()
const decoder = new TextDecoder()

// Both stay for the run, failures included, so the host is asked once.
let masterKey: Promise<string> | undefined
let fieldKey: Promise<CryptoKey> | undefined

// Anything but 64 lower-case hexadecimal characters would make a weak or
// truncated key, so such a stored entry is refused rather than used.
function checkedKeyText(key: unknown): string {
  if (typeof key !== 'string' || !KEY_TEXT.test(key))
    throw new Error('the stored account-number master key is not 64 lower-case hexadecimal characters')
  return key
}

/** The host's master key text, fetched once per run and checked for its form. */
export function getMasterKeyHex(): Promise<string> {
  masterKey ??= storedMasterKey().then(checkedKeyText)
  return masterKey
}

/**
 * A new key in place of one the keyring lost, at the user's word: the numbers
 * sealed under the lost one stay sealed until they are entered again. The host
 * never replaces a key it holds.
 */
export function replaceLostMasterKey(): Promise<string> {
  const made = storedMasterKey({ replaceLost: true }).then(checkedKeyText)
  masterKey = made
  fieldKey = undefined
  return made
}

function hexToBytes(hex: string): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(hex.length / 2)
  for (let i = 0; i < bytes.length; i++) bytes[i] = Number.parseInt(hex.slice(2 * i, 2 * i + 2), 16)
  return bytes
}

function getFieldKey(): Promise<CryptoKey> {
  fieldKey ??= getMasterKeyHex().then((hex) =>
    crypto.subtle.importKey('raw', hexToBytes(hex), { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']),
  )
  return fieldKey
}

export function bytesToHex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')
}

export function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, '')
}

/** Base64 of nonce, ciphertext and tag; a new nonce every time. */
export async function encryptField(text: string): Promise<string> {
  const key = await getFieldKey()
  const nonce = crypto.getRandomValues(new Uint8Array(NONCE_BYTES))
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce, tagLength: 128 }, key, encoder.encode(text))
  const out = new Uint8Array(NONCE_BYTES + sealed.byteLength)
  out.set(nonce)
  out.set(new Uint8Array(sealed), NONCE_BYTES)
  return bytesToBase64(out)
}

/** Fails on bad base64, another key or any altered byte; the caller decides. */
export async function decryptField(sealed: string): Promise<string> {
  const key = await getFieldKey()
  const bytes = base64ToBytes(sealed)
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.subarray(0, NONCE_BYTES), tagLength: 128 },
    key,
    bytes.subarray(NONCE_BYTES),
  )
  return decoder.decode(plain)
}

/** HMAC-SHA-256 of the digits of both numbers, so dashes and blanks do not count. */
export async function computeAccountFingerprint(masterKeyHex: string, routing: string, account: string): Promise<string> {
  const key = await crypto.subtle.importKey(
    'raw',
    hexToBytes(checkedKeyText(masterKeyHex)),
    { name: 'HMAC', hash: 'SHA-256' },
    false,
    ['sign'],
  )
  const message = encoder.encode(`${FINGERPRINT_PREFIX}${digitsOnly(routing)}|${digitsOnly(account)}`)
  return bytesToHex(new Uint8Array(await crypto.subtle.sign('HMAC', key, message)))
}

export async function accountFingerprint(routing: string, account: string): Promise<string> {
  return computeAccountFingerprint(await getMasterKeyHex(), routing, account)
}
