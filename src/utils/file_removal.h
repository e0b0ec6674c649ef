#pragma once
// Clean-up of the files a failed or cancelled save had already written.

#include <cstddef>
#include <string>
#include <vector>

namespace quarnel::utils {

// Removes every file named in `files` (UTF-8 paths; a file already gone is no error), empties the
// list and returns how many names it held.
std::size_t remove_files(std::vector<std::string>& files);

}  // namespace quarnel::utils
