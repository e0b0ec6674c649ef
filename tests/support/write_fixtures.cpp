// Writes the test fixtures into a folder, for the test programs not written in C++.
// Usage: qel_write_fixtures DIR
#include <cstdio>

#include "fixtures.h"
#include "pdf/engine/engine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    if (!quarnel::engine::start() || !qel_fixtures::write_all(argv[1])) {
        std::fprintf(stderr, "could not write the fixtures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
