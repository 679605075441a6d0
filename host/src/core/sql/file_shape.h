#pragma once
#include <optional>
#include <string>

namespace quillory {

// Why an existing database file cannot be the database it once was, told
// from its size and header alone: empty, or shorter than the pages its header
// counts (cut off). None for a file that may be whole, or none at all. Its
// content is SQLite's to judge when it is opened.
std::optional<std::string> cut_off_database(const std::string& path);

}  // namespace quillory
