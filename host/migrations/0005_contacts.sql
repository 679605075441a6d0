-- The address book, linked from loans and checks, filled from existing borrowers and payees.

CREATE TABLE contacts (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  name       TEXT NOT NULL,
  address1   TEXT NOT NULL DEFAULT '',
  address2   TEXT NOT NULL DEFAULT '',
  city       TEXT NOT NULL DEFAULT '',
  state      TEXT NOT NULL DEFAULT '',
  zip        TEXT NOT NULL DEFAULT '',
  phone      TEXT NOT NULL DEFAULT '',
  email      TEXT NOT NULL DEFAULT '',
  notes      TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX ix_contacts_name ON contacts(name COLLATE NOCASE);

ALTER TABLE loans ADD COLUMN contact_id INTEGER DEFAULT NULL REFERENCES contacts(id) ON DELETE SET NULL;
ALTER TABLE transactions ADD COLUMN contact_id INTEGER DEFAULT NULL REFERENCES contacts(id) ON DELETE SET NULL;

-- One contact per loan, even when two loans share a borrower.
INSERT INTO contacts(name,address1,address2,city,state,zip,phone,email)
  SELECT borrower_name,address1,address2,city,state,zip,phone,email FROM loans;

UPDATE loans SET contact_id = (SELECT c.id FROM contacts c WHERE c.name = loans.borrower_name COLLATE NOCASE LIMIT 1);

-- Payees are taken untrimmed; only an exact name match counts as already known.
INSERT INTO contacts(name)
  SELECT DISTINCT payee FROM transactions
  WHERE type = 'check' AND trim(payee) <> '' AND payee NOT IN (SELECT name FROM contacts);

UPDATE transactions SET contact_id = (SELECT c.id FROM contacts c WHERE c.name = transactions.payee COLLATE NOCASE LIMIT 1)
  WHERE type = 'check' AND trim(payee) <> '';
