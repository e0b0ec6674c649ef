/*
 * Deletes a batch of files by path, carrying on past failures, and hands the list back empty.
 */
#include "utils/file_removal.h"

#include <filesystem>
#include <system_error>

#include "utils/string_utils.h"

namespace quarnel::utils {

std::size_t remove_files(std::vector<std::string>& files) {
    std::error_code ec;
    for (const std::string& file : files) std::filesystem::remove(StringUtils::u8str_to_path(file), ec);
    // Must be read before clear() empties the list.
    const std::size_t count = files.size();
    files.clear();
    return count;
}

}  // namespace quarnel::utils
