// The packaging metadata generated at build time, keyed by bundle identifier.
#pragma once

#include <cstddef>

namespace quenzel::detail {

struct PackageMetadata {
    const char* bundleIdentifier;
    const char* shortVersion;
    const char* buildVersion;
};

extern const PackageMetadata packageMetadata[];
extern const size_t packageMetadataCount;

} // namespace quenzel::detail
