// Account-number sealing and fingerprints under a master key planted in the
// real host's credential store, checked against Node's own AES-GCM and HMAC.
import { createDecipheriv, createHmac, randomBytes } from 'node:crypto'
import { afterEach, describe, expect, it } from 'vitest'
import { freshRun, stopRuns, type Run } from '../../test/freshRun'
import { failureText, rejection } from '../../test/rejection'
import { computeAccountFingerprint } from './crypto'

const ENTRY = 'account-number-master-key'
const KEY_A = randomBytes(32).toString('hex')
const KEY_B = randomBytes(32).toString('hex')

afterEach(stopRuns)

async function runWithKey(key: string, home?: string): Promise<Run> {
  const run = await freshRun(home)
  await run.invoke('test:set_credential', { entry: ENTRY, value: key })
  return run
}

function openWithNode(keyHex: string, sealed: string): string {
  const bytes = Buffer.from(sealed, 'base64')
  const decipher = createDecipheriv('aes-256-gcm', Buffer.from(keyHex, 'hex'), bytes.subarray(0, 12))
  decipher.setAuthTag(bytes.subarray(bytes.length - 16))
  return Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]).toString('utf8')
}

describe('sealing account numbers', () => {
  it('seals the same number differently each time; both open to it', async () => {
    const { crypto } = await runWithKey(KEY_A)
    const one = await crypto.encryptField('1234-5678')
    const two = await crypto.encryptField('1234-5678')
    expect(one).not.toBe(two)
    expect(await crypto.decryptField(one)).toBe('1234-5678')
    expect(await crypto.decryptField(two)).toBe('1234-5678')
  })

  it.each([
    { text: '0123456789', bytes: 38, chars: 52 },
    { text: '', bytes: 28, chars: 40 },
    { text: 'Zürich-7', bytes: 37, chars: 52 },
  ])('seals "$text" as base64 of nonce, ciphertext and tag under the stored key', async ({ text, bytes, chars }) => {
    const { crypto } = await runWithKey(KEY_A)
    const sealed = await crypto.encryptField(text)
    expect(sealed).toMatch(/^[A-Za-z0-9+/]+={0,2}$/)
    expect(sealed).toHaveLength(chars)
    expect(Buffer.from(sealed, 'base64')).toHaveLength(bytes)
    expect(openWithNode(KEY_A, sealed)).toBe(text)
    expect(await crypto.decryptField(sealed)).toBe(text)
  })

  it('uses the key the host makes on first use', async () => {
    const { crypto, invoke } = await freshRun()
    const sealed = await crypto.encryptField('42')
    const made = await invoke<string>('test:credential', { entry: ENTRY })
    expect(made).toMatch(/^[0-9a-f]{64}$/)
    expect(openWithNode(made, sealed)).toBe('42')
  })

  it('fails to open a text sealed under another master key', async () => {
    const first = await runWithKey(KEY_A)
    const sealed = await first.crypto.encryptField('1234-5678')
    const second = await runWithKey(KEY_B)
    await rejection(second.crypto.decryptField(sealed))
    const third = await runWithKey(KEY_A)
    expect(await third.crypto.decryptField(sealed)).toBe('1234-5678')
  })

  it('fails to open a sealed text with any one byte changed, or that is not base64', async () => {
    const { crypto } = await runWithKey(KEY_A)
    const sealed = Buffer.from(await crypto.encryptField('0123456789'), 'base64')
    for (let i = 0; i < sealed.length; i++) {
      const altered = Buffer.from(sealed)
      altered[i] ^= 0x01
      await expect(crypto.decryptField(altered.toString('base64')), `byte ${i}`).rejects.toBeDefined()
    }
    await rejection(crypto.decryptField(sealed.subarray(0, 27).toString('base64')))
    await rejection(crypto.decryptField('not base64!'))
    expect(await crypto.decryptField(sealed.toString('base64'))).toBe('0123456789')
  })
})

describe('account fingerprint', () => {
  const nodeFingerprint = (key: string, routing: string, account: string) =>
    createHmac('sha256', Buffer.from(key, 'hex')).update(`quillory-account|${routing}|${account}`).digest('hex')

  it('is the keyed HMAC of the digits only', async () => {
    const { crypto } = await runWithKey(KEY_A)
    const expected = nodeFingerprint(KEY_A, '011000015', '12345678')
    for (const [routing, account] of [
      ['011000015', '12345678'],
      ['011000015', '1234-5678'],
      ['0110-00015', ' 1234 5678 '],
    ])
      expect(await crypto.accountFingerprint(routing, account)).toBe(expected)
    expect(await crypto.accountFingerprint('011000015', '12345679')).toBe(nodeFingerprint(KEY_A, '011000015', '12345679'))
    // The separator keeps routing and account digits apart.
    expect(await crypto.accountFingerprint('01100001', '512345678')).not.toBe(expected)
  })

  it('differs under another master key', async () => {
    const a = await computeAccountFingerprint(KEY_A, '011000015', '1234-5678')
    const b = await computeAccountFingerprint(KEY_B, '011000015', '1234-5678')
    expect(a).toMatch(/^[0-9a-f]{64}$/)
    expect(a).not.toBe(b)
    expect(b).toBe(nodeFingerprint(KEY_B, '011000015', '12345678'))
  })
})

describe('a stored master key that is not 64 lower-case hexadecimal characters', () => {
  it.each([
    { label: 'upper case', key: KEY_A.toUpperCase() },
    { label: '63 characters', key: KEY_A.slice(1) },
    { label: '65 characters', key: KEY_A + '0' },
    { label: 'a non-hex character', key: 'g' + KEY_A.slice(1) },
    { label: 'the empty text', key: '' },
    { label: 'a passphrase', key: 'correct horse battery staple' },
  ])('is refused ($label) for the rest of the run', async ({ key }) => {
    const { crypto, invoke } = await runWithKey(key)
    const refused = failureText(await rejection(crypto.encryptField('1')))
    expect(refused).toBe('the stored account-number master key is not 64 lower-case hexadecimal characters')
    // A good key planted afterwards changes nothing in this run.
    await invoke('test:set_credential', { entry: ENTRY, value: KEY_A })
    expect(failureText(await rejection(crypto.accountFingerprint('011000015', '1')))).toBe(refused)
    expect(failureText(await rejection(crypto.decryptField('AAAA')))).toBe(refused)
  })
})
