-- What the bank block on a check prints; existing accounts keep printing the address.

ALTER TABLE accounts ADD COLUMN print_bank_address INTEGER NOT NULL DEFAULT 1;
ALTER TABLE accounts ADD COLUMN print_bank_website INTEGER NOT NULL DEFAULT 0;
