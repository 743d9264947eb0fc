// Which sanitizer a build runs under, for GCC (__SANITIZE_*__) and Clang
// (__has_feature) alike. Defines QZL_ADDRESS_SANITIZER and
// QZL_THREAD_SANITIZER when they apply, and QZL_SANITIZED when either does.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZL_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define QZL_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QZL_ADDRESS_SANITIZER)
#define QZL_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(QZL_THREAD_SANITIZER)
#define QZL_THREAD_SANITIZER 1
#endif
#if defined(QZL_ADDRESS_SANITIZER) || defined(QZL_THREAD_SANITIZER)
#define QZL_SANITIZED 1
#endif
