// Saves contacts straight through the window's own bridge, as other pages
// would, 500 to a statement.
import type { WebDriver } from 'selenium-webdriver'

/** Rows of name, address1, address2, city, state, zip, phone, email, notes. */
export async function insertContacts(driver: WebDriver, rows: string[][]): Promise<void> {
  const failure = await driver.executeAsyncScript<string | null>(
    `const [rows, done] = [arguments[0], arguments[arguments.length - 1]];
     const call = (command, args) => fetch('/ipc/' + encodeURIComponent(command), { method: 'POST',
       headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) }).then(async (r) => {
         if (!r.ok) throw new Error(await r.text()); return r.json() });
     (async () => {
       const db = await call('plugin:sql|load', { db: 'sqlite:quillory.db' });
       for (let i = 0; i < rows.length; i += 500) {
         const batch = rows.slice(i, i + 500);
         const tuples = batch.map((_, j) => '(' + Array.from({ length: 9 }, (_, k) => '$' + (j * 9 + k + 1)).join(',') + ')');
         await call('plugin:sql|execute', { db, values: batch.flat(),
           query: 'INSERT INTO contacts(name,address1,address2,city,state,zip,phone,email,notes) VALUES' + tuples.join(',') });
       }
       done(null);
     })().catch((e) => done(String(e)));`,
    rows,
  )
  if (failure !== null) throw new Error(`saving the contacts failed: ${failure}`)
}
