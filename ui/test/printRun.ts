// A run of the interface over a real test host with the modules that write
// and print checks, and what the host's opener was handed.
import { freshRun } from './freshRun'

export async function printRun() {
  const run = await freshRun()
  // One after another: modules first loaded side by side may come up twice,
  // one of them without the test host's transport.
  const accounts = await import('../lib/accounts/accounts')
  const register = await import('../lib/register/register')
  const contacts = await import('../lib/contacts/contacts')
  const paperStore = await import('../lib/checks/paperStore')
  const writeCheck = await import('../lib/checks/writeCheck')
  const printQueue = await import('../lib/checks/printQueue')
  const testCheck = await import('../lib/checks/testCheck')
  const fixtures = await import('./accountFixtures')
  const audit = await import('./audit')
  const opened = () => run.invoke<string[]>('test:opened')
  return { ...run, accounts, register, contacts, writeCheck, printQueue, testCheck, fixtures, paperStore, audit, opened }
}
