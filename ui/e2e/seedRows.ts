// Saves rows straight through the window's own bridge, as the interface
// would, 500 to a statement.
import type { WebDriver } from 'selenium-webdriver'

/** Inserts `rows`, each holding the values of `columns` in order, into `table`. */
export async function insertRows(driver: WebDriver, table: string, columns: readonly string[], rows: readonly unknown[][]): Promise<void> {
  const failure = await driver.executeAsyncScript<string | null>(
    `const [table, columns, rows, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
     const call = (command, args) => fetch('/ipc/' + encodeURIComponent(command), { method: 'POST',
       headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) }).then(async (r) => {
         if (!r.ok) throw new Error(await r.text()); return r.json() });
     (async () => {
       const db = await call('plugin:sql|load', { db: 'sqlite:quillory.db' });
       const width = columns.length;
       for (let i = 0; i < rows.length; i += 500) {
         const batch = rows.slice(i, i + 500);
         const tuples = batch.map((_, j) => '(' + Array.from({ length: width }, (_, k) => '$' + (j * width + k + 1)).join(',') + ')');
         await call('plugin:sql|execute', { db, values: batch.flat(),
           query: 'INSERT INTO ' + table + '(' + columns.join(',') + ') VALUES' + tuples.join(',') });
       }
       done(null);
     })().catch((e) => done(String(e)));`,
    table,
    columns,
    rows,
  )
  if (failure !== null) throw new Error(`saving the ${table} rows failed: ${failure}`)
}
