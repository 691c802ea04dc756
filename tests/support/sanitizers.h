#pragma once
// Whether this test program is built with ThreadSanitizer. It checks what threads share, so a
// test whose runs start no helper thread, or are killed outright before they could report,
// gives it nothing to check and only costs time there.
namespace vyko::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

inline constexpr const char* kNothingForThreadSanitizer =
    "no helper thread runs here: nothing for ThreadSanitizer to check";

}  // namespace vyko::test
