#include <cstdio>

#include "tools/batch/Commands.h"

int RunSolve(const std::vector<std::string>&) {
    std::fputs("tavrel-batch: solve is not built yet\n", stderr);
    return 2;
}
