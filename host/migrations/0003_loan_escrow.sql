-- Escrow accounts on loans: settings on the loan, bills, and escrow activity.

ALTER TABLE loans ADD COLUMN escrow_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE loans ADD COLUMN escrow_monthly_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE loans ADD COLUMN escrow_cushion_months INTEGER NOT NULL DEFAULT 0;

ALTER TABLE loan_events ADD COLUMN escrow_cents INTEGER NOT NULL DEFAULT 0;

CREATE TABLE escrow_items (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  loan_id        INTEGER NOT NULL REFERENCES loans(id) ON DELETE CASCADE,
  description    TEXT NOT NULL,
  payee          TEXT NOT NULL DEFAULT '',
  amount_cents   INTEGER NOT NULL CHECK (amount_cents > 0),
  first_due_date TEXT NOT NULL,
  frequency      TEXT NOT NULL DEFAULT 'annual' CHECK (frequency IN ('annual','semiannual','quarterly','monthly','once')),
  created_at     TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX ix_escrow_items ON escrow_items(loan_id);

CREATE TABLE escrow_events (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  loan_id      INTEGER NOT NULL REFERENCES loans(id) ON DELETE CASCADE,
  date         TEXT NOT NULL,
  type         TEXT NOT NULL CHECK (type IN ('deposit','disbursement','refund')),
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  item_id      INTEGER DEFAULT NULL REFERENCES escrow_items(id) ON DELETE SET NULL,
  payee        TEXT NOT NULL DEFAULT '',
  memo         TEXT NOT NULL DEFAULT '',
  created_at   TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX ix_escrow_events ON escrow_events(loan_id, date, id);
