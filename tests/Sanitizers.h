#pragma once
// Which sanitizers this test binary was built with (./test builds with address and undefined),
// for the tests a sanitizer's allocator or its slowness would defeat. gcc tells through macros,
// clang through __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define TAVREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_UNDEFINED__)
#define TAVREL_TEST_UBSAN 1
#elif defined(__has_feature)
#if __has_feature(undefined_behavior_sanitizer)
#define TAVREL_TEST_UBSAN 1
#endif
#endif

#ifdef TAVREL_TEST_ASAN
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

#ifdef TAVREL_TEST_UBSAN
constexpr bool kUndefinedSanitizer = true;
#else
constexpr bool kUndefinedSanitizer = false;
#endif

constexpr bool kSanitized = kAddressSanitizer || kUndefinedSanitizer;
