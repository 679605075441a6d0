-- Core tables: settings, bank accounts, the check register and the audit log.

CREATE TABLE settings (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE accounts (
  id                    INTEGER PRIMARY KEY AUTOINCREMENT,
  name                  TEXT NOT NULL,
  holder_name           TEXT NOT NULL,
  holder_address1       TEXT NOT NULL DEFAULT '',
  holder_address2       TEXT NOT NULL DEFAULT '',
  holder_city           TEXT NOT NULL DEFAULT '',
  holder_state          TEXT NOT NULL DEFAULT '',
  holder_zip            TEXT NOT NULL DEFAULT '',
  holder_phone          TEXT NOT NULL DEFAULT '',
  bank_name             TEXT NOT NULL,
  bank_address1         TEXT NOT NULL DEFAULT '',
  bank_city             TEXT NOT NULL DEFAULT '',
  bank_state            TEXT NOT NULL DEFAULT '',
  bank_zip              TEXT NOT NULL DEFAULT '',
  routing_number        TEXT NOT NULL CHECK (length(routing_number) = 9),
  account_number_enc    TEXT NOT NULL,
  account_last4         TEXT NOT NULL,
  fractional_routing    TEXT NOT NULL DEFAULT '',
  account_type          TEXT NOT NULL DEFAULT 'checking' CHECK (account_type IN ('checking','savings')),
  next_check_number     INTEGER NOT NULL DEFAULT 1001,
  opening_balance_cents INTEGER NOT NULL DEFAULT 0,
  signature_data_url    TEXT DEFAULT NULL,
  is_default            INTEGER NOT NULL DEFAULT 0,
  is_active             INTEGER NOT NULL DEFAULT 1,
  created_at            TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at            TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE transactions (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id   INTEGER NOT NULL REFERENCES accounts(id),
  type         TEXT NOT NULL CHECK (type IN ('check','deposit','withdrawal','ach','transfer','interest','adjustment')),
  check_number INTEGER DEFAULT NULL,
  date         TEXT NOT NULL,
  payee        TEXT NOT NULL DEFAULT '',
  memo         TEXT NOT NULL DEFAULT '',
  category     TEXT NOT NULL DEFAULT '',
  amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0),
  status       TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending','queued','printed','cleared','voided')),
  printed_at   TEXT DEFAULT NULL,
  cleared_at   TEXT DEFAULT NULL,
  voided_at    TEXT DEFAULT NULL,
  void_reason  TEXT DEFAULT NULL,
  created_at   TEXT NOT NULL DEFAULT (datetime('now'))
);

-- Voided checks keep their numbers, so the uniqueness ignores the status.
CREATE UNIQUE INDEX ux_tx_check_number ON transactions(account_id, check_number) WHERE check_number IS NOT NULL;
CREATE INDEX ix_tx_account_date ON transactions(account_id, date, id);
CREATE INDEX ix_tx_status ON transactions(status);

-- No foreign keys: audit rows outlive the accounts and entries they name.
CREATE TABLE audit_log (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  ts         TEXT NOT NULL DEFAULT (datetime('now')),
  action     TEXT NOT NULL,
  account_id INTEGER DEFAULT NULL,
  tx_id      INTEGER DEFAULT NULL,
  detail     TEXT NOT NULL DEFAULT ''
);

CREATE INDEX ix_audit_tx ON audit_log(tx_id);
