#pragma once
#include <initializer_list>
#include <vector>

namespace quillory {

// Closes every descriptor above standard error but those in `keep`: a program
// started next, or a forked watch, then holds nothing else of this process
// (some libraries open files without close-on-exec; the data folder's lock
// must not outlive the program that took it).
void close_descriptors_except(const std::vector<int>& keep);
inline void close_descriptors_except(std::initializer_list<int> keep) { close_descriptors_except(std::vector<int>(keep)); }

}  // namespace quillory
