-- Loans and what happened on them; interest and balances are derived, never stored.

CREATE TABLE loans (
  id                 INTEGER PRIMARY KEY AUTOINCREMENT,
  borrower_name      TEXT NOT NULL,
  address1           TEXT NOT NULL DEFAULT '',
  address2           TEXT NOT NULL DEFAULT '',
  city               TEXT NOT NULL DEFAULT '',
  state              TEXT NOT NULL DEFAULT '',
  zip                TEXT NOT NULL DEFAULT '',
  phone              TEXT NOT NULL DEFAULT '',
  email              TEXT NOT NULL DEFAULT '',
  notes              TEXT NOT NULL DEFAULT '',
  principal_cents    INTEGER NOT NULL CHECK (principal_cents > 0),
  annual_rate_pct    REAL NOT NULL CHECK (annual_rate_pct >= 0),
  origination_date   TEXT NOT NULL,
  first_payment_date TEXT NOT NULL,
  term_months        INTEGER NOT NULL CHECK (term_months > 0),
  payment_cents      INTEGER NOT NULL CHECK (payment_cents > 0),
  day_count          TEXT NOT NULL DEFAULT '30/360' CHECK (day_count IN ('30/360','actual/365')),
  status             TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','closed')),
  created_at         TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE loan_events (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  loan_id      INTEGER NOT NULL REFERENCES loans(id) ON DELETE CASCADE,
  date         TEXT NOT NULL,
  type         TEXT NOT NULL CHECK (type IN ('payment','extra_principal','advance')),
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  memo         TEXT NOT NULL DEFAULT '',
  created_at   TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX ix_loan_events ON loan_events(loan_id, date, id);
