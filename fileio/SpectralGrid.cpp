/*
 * Brings a measured spectrum from its own wavelengths onto an evenly spaced grid by integration,
 * and reports how much of it the grid holds. addMeasuredSpectrum checks the wavelengths first,
 * because resampleOntoGrid checks nothing, and then appends the result to the target. The last
 * grid wavelength is always worked out from gridCount, since grid.max need not fall on a step.
 * uncoveredText puts into words the parts of the grid that a range leaves out.
 */
#include "fileio/SpectralGrid.h"

#include <algorithm>
#include <cmath>

#include "fileio/CommandError.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

namespace {

// Wavelengths below this are micrometres, not nanometres: no light meter
// measures below 10 nm.
constexpr double kMicrometreBound = 10.0;

std::string nm(double wavelength) {
    return shortest(wavelength);
}

// The area of the triangle of linear interpolation at `x` (half-width
// `step`) over [low, high], which holds x.
double triangleArea(double x, double step, double low, double high) {
    // Each side of the triangle is cut at the range and measured in steps: a full side gives 1 -
    // 0.5, a missing one 0. With a step of 5 the area is 5 inside the range and 2.5 at its edge.
    const double left = std::clamp((x - low) / step, 0.0, 1.0);
    const double right = std::clamp((high - x) / step, 0.0, 1.0);
    return step * (left - 0.5 * left * left + right - 0.5 * right * right);
}

} // namespace

uint64_t gridCount(const Grid& grid) {
    // The 1 counts the starting wavelength, and floor drops an incomplete last step: 380 to 782 by
    // 5 gives 81.4, so 81 wavelengths ending at 780.
    return static_cast<uint64_t>(std::floor((grid.max - grid.min) / grid.step + 1));
}

std::string gridRangeText(const Grid& grid) {
    return nm(grid.min) + "-" + nm(gridWavelength(grid, gridCount(grid) - 1)) + " nm";
}

ResampledSpectrum resampleOntoGrid(const double* wavelengths, const double* values, size_t count,
                                   const Grid& grid) {
    const uint64_t n = gridCount(grid);
    ResampledSpectrum result;
    result.values.assign(n, 0.0);
    result.first = wavelengths[0];
    result.last = wavelengths[count - 1];

    // The points of the sum: the input's wavelengths and, between them, the
    // grid's and the one beyond each end of the grid (where the outermost
    // triangles end), with the input's linear interpolant at each. Between
    // two points both the interpolant and every triangle are linear.
    std::vector<double> at, value;
    at.reserve(count + n + 2);
    value.reserve(count + n + 2);
    const auto node = [&](int64_t k) { return grid.min + static_cast<double>(k) * grid.step; };
    // k runs from -1 to n, one node beyond each end of the grid, which is why it is signed and why
    // n + 2 places are reserved.
    const auto end = static_cast<int64_t>(n) + 1;
    int64_t k = -1;
    // The input counts as 0 before its first wavelength, so earlier nodes add nothing, and a node
    // equal to it would repeat that point.
    while (k < end && node(k) <= wavelengths[0]) {
        ++k;
    }
    for (size_t i = 0; i < count; ++i) {
        at.push_back(wavelengths[i]);
        value.push_back(values[i]);
        if (i + 1 == count) {
            break;
        }
        const double span = wavelengths[i + 1] - wavelengths[i];
        // Here node(k) is already past wavelengths[i], so two equal input wavelengths never enter
        // this loop and their span of 0 is not divided by.
        for (; k < end && node(k) < wavelengths[i + 1]; ++k) {
            const double x = node(k);
            at.push_back(x);
            value.push_back(values[i] +
                            (values[i + 1] - values[i]) * ((x - wavelengths[i]) / span));
        }
        // A node that coincides with the next input wavelength is skipped, as the input's own
        // sample stands there.
        while (k < end && node(k) <= wavelengths[i + 1]) {
            ++k;
        }
    }

    // Each point's trapezoid weight, shared between the two grid wavelengths
    // around it by the triangle of linear interpolation.
    const size_t m = at.size();
    double total = 0, held = 0;
    for (size_t s = 0; s < m; ++s) {
        // Half the distance between the two neighbours; at either end the point stands in for its
        // missing neighbour. Points at 400, 401 and 403 weigh 0.5, 1.5 and 1, which add up to the
        // full width of 3.
        const double weight = 0.5 * (at[std::min(s + 1, m - 1)] - at[s > 0 ? s - 1 : 0]);
        // On a grid from 380 by 5, a point at 392 has position 2.4, so 60% goes to 390 and 40% to
        // 395. A point at 378 has position -0.4 and gives 60% to 380, while the rest falls off the
        // grid and is missing from onGrid.
        const double position = (at[s] - grid.min) / grid.step;
        const double below = std::floor(position);
        const double t = position - below;
        double onGrid = 0;
        if (below >= 0 && below < static_cast<double>(n)) {
            result.values[static_cast<uint64_t>(below)] += weight * value[s] * (1 - t);
            onGrid += 1 - t;
        }
        if (below + 1 >= 0 && below + 1 < static_cast<double>(n)) {
            result.values[static_cast<uint64_t>(below + 1)] += weight * value[s] * t;
            onGrid += t;
        }
        // Magnitudes are summed so that negative values do not cancel positive ones in the share.
        total += weight * std::fabs(value[s]);
        held += weight * std::fabs(value[s]) * onGrid;
    }
    result.heldShare = total > 0 ? held / total : 1.0;

    // The range is the union of both, so where the input starts inside the grid its edge is still
    // divided by a full triangle: a constant 1 starting at 400 on a step of 5 gives 2.5 / 5 = 0.5
    // there.
    const double low = std::min(result.first, grid.min);
    const double high = std::max(result.last, gridWavelength(grid, n - 1));
    for (uint64_t j = 0; j < n; ++j) {
        result.values[j] /= triangleArea(gridWavelength(grid, j), grid.step, low, high);
    }
    return result;
}

SpectrumCoverage addMeasuredSpectrum(Spectra& target, const std::vector<double>& wavelengths,
                                     const std::vector<double>& values, const Grid& grid,
                                     const std::string& what) {
    // This comes first because front() and back() need a vector that is not empty. `values` must
    // be as long as `wavelengths`, whose size is the only one passed on.
    if (wavelengths.size() < 2) {
        throw CommandError(kBadInput, what + ": " + std::to_string(wavelengths.size()) +
                                          " wavelength(s); a spectrum needs at least two");
    }
    const double first = wavelengths.front(), last = wavelengths.back();
    const std::string range = nm(first) + "-" + nm(last) + " nm";
    // As the wavelengths ascend, testing the last covers them all. The test precedes the overlap
    // check so that 0.38-0.78 gets this more telling message.
    if (last < kMicrometreBound) {
        throw CommandError(kBadInput, what + ": wavelengths " + nm(first) + "-" + nm(last) +
                                          " look like micrometres; wavelengths are in nm");
    }
    const double gridLast = gridWavelength(grid, gridCount(grid) - 1);
    // Touching the grid at a single wavelength counts as outside: an input ending exactly at
    // grid.min is refused.
    if (last <= grid.min || first >= gridLast) {
        throw CommandError(kBadInput, what + ": its wavelengths " + range + " lie outside --grid " +
                                          gridRangeText(grid));
    }
    const ResampledSpectrum resampled =
        resampleOntoGrid(wavelengths.data(), values.data(), wavelengths.size(), grid);
    QZLError error;
    if (!target.addSpectrumWithEqualSpacing(resampled.values.data(), grid.min, grid.max, grid.step,
                                            &error)) {
        throw CommandError(kBadInput, what + ": " + error.description);
    }
    return {what, first, last, resampled.heldShare};
}

std::string uncoveredText(const Grid& grid, double first, double last) {
    const double gridLast = gridWavelength(grid, gridCount(grid) - 1);
    std::vector<std::string> parts;
    if (first > grid.min) {
        // The gaps are bounded by the range's own ends: 420 to 700 on a grid of 380 to 780 gives
        // "380-420 and 700-780 nm". min and max keep the text within the grid when the range lies
        // beyond it.
        parts.push_back(nm(grid.min) + "-" + nm(std::min(first, gridLast)));
    }
    if (last < gridLast) {
        parts.push_back(nm(std::max(last, grid.min)) + "-" + nm(gridLast));
    }
    if (parts.empty()) {
        return "";
    }
    return parts.size() == 1 ? parts[0] + " nm" : parts[0] + " and " + parts[1] + " nm";
}

} // namespace quenzel::cli
