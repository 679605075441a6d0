import { describe, expect, it } from 'vitest'
import { normalizeWebsite, websiteDisplay } from './website'

describe('normalizeWebsite', () => {
  it.each([
    ['', ''],
    ['   ', ''],
    ['firstprairie.example', 'https://firstprairie.example'],
    ['  firstprairie.example/  ', 'https://firstprairie.example'],
    ['HTTPS://WWW.FirstPrairie.Example/', 'https://www.firstprairie.example'],
    ['http://bank.example/branches/', 'http://bank.example/branches'],
    ['bank.example/?q=1', 'https://bank.example/?q=1'],
    ['bank.example?q=1', 'https://bank.example/?q=1'],
    ['https://bank.example:8443', 'https://bank.example:8443'],
  ])('%j → %j', (typed, address) => {
    expect(normalizeWebsite(typed)).toBe(address)
  })

  it.each([
    ['localhost', 'That does not look like a web address'],
    ['https://intranet/', 'That does not look like a web address'],
    ['bank example.com', 'That does not look like a web address'],
    ['bank.example/a b', 'That does not look like a web address'],
    ['http://', 'That does not look like a web address'],
    ['ftp://bank.example', 'Use a web address that starts with http:// or https://'],
    ['mailto:help@bank.example', 'Use a web address that starts with http:// or https://'],
    ['bank.example:8080', 'Use a web address that starts with http:// or https://'],
  ])('refuses %j', (typed, message) => {
    expect(() => normalizeWebsite(typed)).toThrow(new RegExp(`^${message.replaceAll('/', '\\/')}$`))
  })

  it.each([
    ['https://bank.example', 'bank.example'],
    ['HTTP://bank.example/', 'bank.example'],
    ['https://bank.example/path/', 'bank.example/path'],
    ['bank.example', 'bank.example'],
  ])('websiteDisplay %j → %j', (address, shown) => {
    expect(websiteDisplay(address)).toBe(shown)
  })
})
