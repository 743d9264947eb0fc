/// \file
/// Symbol export and C-linkage helpers shared by every public header.
#pragma once

/// The library is built with hidden visibility; only what carries QZL_EXPORT
/// is part of its binary interface.
#define QZL_EXPORT __attribute__((visibility("default")))

/// \def QZL_BEGIN_C_DECLS
/// Opens a block of declarations with C linkage. Entry points have unmangled
/// names so that any loader finds them, but their parameter and result types
/// stay C++ (MatrixRef, std::string). Clang warns about C++ result types under
/// C linkage; that is intended here, so the warning is silenced for the
/// declarations between this macro and QZL_END_C_DECLS only.
/// \def QZL_END_C_DECLS
/// Closes the block that QZL_BEGIN_C_DECLS opened.
#if defined(__clang__)
#define QZL_BEGIN_C_DECLS                                                                          \
    _Pragma("clang diagnostic push")                                                               \
        _Pragma("clang diagnostic ignored \"-Wreturn-type-c-linkage\"") extern "C" {
#define QZL_END_C_DECLS                                                                            \
    }                                                                                              \
    _Pragma("clang diagnostic pop")
#else
#define QZL_BEGIN_C_DECLS extern "C" {
#define QZL_END_C_DECLS }
#endif
