// The version lookup: the package metadata entry of this library's bundle.
#include <cstring>
#include <string>

#include "core/PackageMetadata.h"
#include "quenzel/Computations.h"

std::string QZL_getVersionInfo() {
    using quenzel::detail::packageMetadata;
    for (size_t i = 0; i < quenzel::detail::packageMetadataCount; ++i) {
        if (std::strcmp(packageMetadata[i].bundleIdentifier, QZLBundleIdentifier) == 0) {
            return std::string(packageMetadata[i].shortVersion) + "-" +
                   packageMetadata[i].buildVersion;
        }
    }
    // The metadata is generated with the library, so a missing entry means a
    // broken build; report an unknown version rather than fail.
    return "0-0";
}
