-- Joint-account holders printed under the holder's name, and the bank's web address.

ALTER TABLE accounts ADD COLUMN co_holders TEXT NOT NULL DEFAULT '[]';
ALTER TABLE accounts ADD COLUMN bank_website TEXT NOT NULL DEFAULT '';
