#pragma once
// Randomized tests run millions of cases in a few seconds; under a sanitizer, which makes
// every operation many times slower, they run a fraction of them.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#define TAVREL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TAVREL_TEST_SANITIZED 1
#endif
#endif

constexpr int ScaledForSanitizers(int n) {
#ifdef TAVREL_TEST_SANITIZED
    return n / 16;
#else
    return n;
#endif
}
