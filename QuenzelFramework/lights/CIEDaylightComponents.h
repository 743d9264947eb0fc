// The CIE daylight basis functions S0, S1, S2 (CIE 015:2018), compiled into
// the library from data/cie_daylight_components.csv so that the table has one
// home.
#pragma once

#include <cstddef>

namespace quenzel::detail {

struct DaylightComponentSample {
    double wavelength; // nm
    double S0;
    double S1;
    double S2;
};

/// 300–830 nm in 5 nm steps, in ascending order.
extern const DaylightComponentSample cieDaylightComponents[];
extern const size_t cieDaylightComponentCount;

} // namespace quenzel::detail
