#pragma once

namespace quillory {

// A restart replaces the program in its own process, which keeps the previous
// program's children (its web processes, a viewer it started): each is waited
// for by the new program's loop once it ends, so none stays a zombie.
void reap_inherited_children();

}  // namespace quillory
