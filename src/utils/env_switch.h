#pragma once
// Switches a host or a developer sets in the environment (QELPDF_... variables).

#include <cstdlib>
#include <cstring>

namespace quarnel::utils {

// On for "1", "true" or "on", off for "0", "false" or "off"; `fallback` when the variable is not
// set or holds anything else.
inline bool env_switch(const char* name, bool fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr) return fallback;
    if (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0 || std::strcmp(v, "on") == 0) return true;
    if (std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0 || std::strcmp(v, "off") == 0) return false;
    return fallback;
}

}  // namespace quarnel::utils
