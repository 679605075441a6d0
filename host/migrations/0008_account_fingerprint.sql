-- Keyed fingerprint of routing and account number; filled in by the interface,
-- since the key lives outside the database.

ALTER TABLE accounts ADD COLUMN account_fingerprint TEXT;

CREATE UNIQUE INDEX ux_accounts_fingerprint ON accounts(account_fingerprint) WHERE account_fingerprint IS NOT NULL;
