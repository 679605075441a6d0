// Rows written straight through the window's own bridge, as the program's
// own statements would be, 500 to a statement.
import type { WebDriver } from 'selenium-webdriver'
import { HOST_FETCH } from './hostFetch'

export type SeedValue = string | number | null

/** Inserts `rows` (values in the order of `columns`) into `table`; fails with the bridge's text. */
export async function insertRows(driver: WebDriver, table: string, columns: readonly string[], rows: SeedValue[][]): Promise<void> {
  const failure = await driver.executeAsyncScript<string | null>(
    `${HOST_FETCH}const [table, columns, rows, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
     const call = (command, args) => hostFetch(command, { method: 'POST',
       headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) }).then(async (r) => {
         if (!r.ok) throw new Error(await r.text()); return r.json() });
     (async () => {
       const db = await call('plugin:sql|load', { db: 'sqlite:quillory.db' });
       for (let i = 0; i < rows.length; i += 500) {
         const batch = rows.slice(i, i + 500);
         const tuples = batch.map((_, j) => '(' + columns.map((_, k) => '$' + (j * columns.length + k + 1)).join(',') + ')');
         await call('plugin:sql|execute', { db, values: batch.flat(),
           query: 'INSERT INTO ' + table + '(' + columns.join(',') + ') VALUES' + tuples.join(',') });
       }
       done(null);
     })().catch((e) => done(String(e)));`,
    table,
    columns,
    rows,
  )
  if (failure !== null) throw new Error(`saving the ${table} failed: ${failure}`)
}
