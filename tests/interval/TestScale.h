#pragma once
// Randomized tests run millions of cases in a few seconds; under a sanitizer, which makes
// every operation many times slower, they run a fraction of them.

#include "tests/Sanitizers.h"

constexpr int ScaledForSanitizers(int n) { return kSanitized ? n / 16 : n; }
