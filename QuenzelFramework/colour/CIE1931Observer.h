// The CIE 1931 2° standard observer, compiled into the library from
// data/cie1931_2deg_cmf.csv so that the table has one home.
#pragma once

#include <cstddef>

namespace quenzel::detail {

struct ObserverSample {
    double wavelength; // nm
    double xBar;
    double yBar;
    double zBar;
};

/// 360–830 nm in 1 nm steps, in ascending order.
extern const ObserverSample cie1931Observer[];
extern const size_t cie1931ObserverCount;

} // namespace quenzel::detail
