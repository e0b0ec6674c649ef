#include "model/page.h"

namespace olvan::common {

Document::~Document() {
    // The password is a secret of the host; do not leave it in freed memory.
    volatile char* p = password.data();
    for (std::size_t i = 0; i < password.size(); ++i) p[i] = 0;
}

}  // namespace olvan::common
