// The "C" locale, so that numbers in files read the same whatever locale the
// host program set.
#pragma once

#include <clocale>
#include <locale.h>

namespace quenzel::detail {

/// The process's one "C" locale handle, made on first use; a null handle
/// when it could not be made (the caller then falls back on the plain,
/// locale-dependent function). Thread safety: safe from any thread.
inline locale_t cLocale() noexcept {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace quenzel::detail
