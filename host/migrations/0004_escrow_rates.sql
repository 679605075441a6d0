-- History of the monthly escrow amount, and deposits that prepay installments.

ALTER TABLE escrow_events ADD COLUMN credits_installments INTEGER NOT NULL DEFAULT 0;

CREATE TABLE escrow_rates (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  loan_id        INTEGER NOT NULL REFERENCES loans(id) ON DELETE CASCADE,
  effective_date TEXT NOT NULL,
  monthly_cents  INTEGER NOT NULL CHECK (monthly_cents >= 0),
  created_at     TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (loan_id, effective_date)
);

-- The amount in force so far applies from each loan's origination.
INSERT INTO escrow_rates(loan_id, effective_date, monthly_cents)
  SELECT id, origination_date, escrow_monthly_cents FROM loans WHERE escrow_monthly_cents > 0;
