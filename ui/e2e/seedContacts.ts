// Saves contacts straight through the window's own bridge, as other pages would.
import type { WebDriver } from 'selenium-webdriver'
import { insertRows } from './seedRows'

const COLUMNS = ['name', 'address1', 'address2', 'city', 'state', 'zip', 'phone', 'email', 'notes']

/** Rows of name, address1, address2, city, state, zip, phone, email, notes. */
export function insertContacts(driver: WebDriver, rows: string[][]): Promise<void> {
  return insertRows(driver, 'contacts', COLUMNS, rows)
}
