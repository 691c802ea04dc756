#pragma once
// What a sanitizer build changes for the tests. ThreadSanitizer checks what threads share,
// so a test whose runs start no helper thread, or are killed outright before they could
// report, gives it nothing to check and only costs time there. Every sanitizer slows the
// program down several times, so the limits that catch a hanging run are longer there.
namespace vyko::test {

// GCC says which sanitizer is on through a macro, clang through __has_feature.
#if defined(__has_feature)
#define VYKO_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define VYKO_TEST_HAS_FEATURE(x) 0
#endif

#if defined(__SANITIZE_THREAD__) || VYKO_TEST_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || VYKO_TEST_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr const char* kNothingForThreadSanitizer =
    "no helper thread runs here: nothing for ThreadSanitizer to check";

/// A time limit for a run of the program: `ms`, longer under a sanitizer.
constexpr int time_limit_ms(int ms) {
  return kThreadSanitizer || kAddressSanitizer ? ms * 4 : ms;
}

}  // namespace vyko::test
