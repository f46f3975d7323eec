// Leaves a process no memory to grow by, for the tests of what the checker
// does when an allocation fails. Only for a child process (see child.h): the
// memory taken is never given back.
#pragma once

namespace kltest {

/// True when the tests are built with AddressSanitizer, whose allocator and
/// shadow memory cannot work under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kBuiltWithAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kBuiltWithAddressSanitizer = true;
#else
inline constexpr bool kBuiltWithAddressSanitizer = false;
#endif
#else
inline constexpr bool kBuiltWithAddressSanitizer = false;
#endif

/// Limits the address space to what the process takes now and uses up every
/// free block of its heap, so that every allocation from here on fails.
/// False when the limit cannot be set.
bool starve_memory();

}  // namespace kltest
