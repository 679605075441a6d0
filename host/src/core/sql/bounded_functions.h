#pragma once

struct sqlite3;

namespace quillory {

class Connection;

// Registers `like` (LIKE, with and without ESCAPE) and `replace` on the
// connection in place of SQLite's own, with the same results. SQLite looks
// for an interrupt only between the operations of a statement, and its own
// functions take time in the product of their operands' lengths: one call
// over a long text outlived every time limit. These take linear time
// (replace) or look whether the statement was stopped while they work (LIKE)
// and end it as interrupted. Answers SQLite's result code.
int register_bounded_functions(Connection& connection);

}  // namespace quillory
