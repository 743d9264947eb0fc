// What the suites of the command's plots and report draw: adaptation
// samples, sets of whites and their lux, and readers of the SVG they write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "quenzel/Quenzel.h"

namespace quenzel::cli::testing {

// n ambient XYZ around the white region, each with Y = 100, and their
// display whites at strength 0.5.
inline std::pair<MatrixRef, MatrixRef> samples(uint64_t n) {
    MatrixRef xyz = Matrix::initWithRows(3, n);
    for (uint64_t j = 0; j < n; ++j) {
        const double x = 0.29 + 0.2 * std::fmod(j * 0.618034, 1.0);
        const double y = 0.30 + 0.12 * std::fmod(j * 0.414214, 1.0);
        xyz->data()[0][j] = x / y * 100;
        xyz->data()[1][j] = 100;
        xyz->data()[2][j] = (1 - x - y) / y * 100;
    }
    QZL_configureForTandrilStrength(0.5, false);
    return {xyz, QZL_applyTandrilStrength(xyz)};
}

// A 3 x N set of D65 scaled by each of `scales`, with `shift` added to X.
inline MatrixRef whites(const std::vector<double>& scales, const std::vector<double>& shifts) {
    MatrixRef m = Matrix::initWithRows(3, scales.size());
    for (size_t j = 0; j < scales.size(); ++j) {
        m->data()[0][j] = D65_WhitePoint.X * scales[j] + shifts[j];
        m->data()[1][j] = D65_WhitePoint.Y * scales[j];
        m->data()[2][j] = D65_WhitePoint.Z * scales[j];
    }
    return m;
}

inline MatrixRef luxes(size_t n, double lux) {
    MatrixRef m = Matrix::initWithRows(1, n);
    std::fill(m->data()[0], m->data()[0] + n, lux);
    return m;
}

// The tick labels of one axis of the `index`-th axes of an SVG text, as
// (pixel position, label) pairs, and that axis's scale.
struct AxisTicks {
    std::string scale;
    std::vector<std::pair<double, std::string>> ticks;
};

inline AxisTicks axisTicksOf(const std::string& svgText, const std::string& axis,
                             size_t index = 0) {
    const std::string open = "<g class=\"ticks\" data-axis=\"" + axis + "\" data-scale=\"";
    size_t at = svgText.find(open);
    for (size_t k = 0; k < index && at != std::string::npos; ++k) {
        at = svgText.find(open, at + 1);
    }
    AxisTicks result;
    if (at == std::string::npos) {
        return result;
    }
    const size_t scaleEnd = svgText.find('"', at + open.size());
    result.scale = svgText.substr(at + open.size(), scaleEnd - at - open.size());
    const size_t end = svgText.find("</g>", at);
    const std::string coordinate = axis == "x" ? " x=\"" : " y=\"";
    for (size_t t = svgText.find("<text", at); t < end; t = svgText.find("<text", t + 1)) {
        const size_t c = svgText.find(coordinate, t) + coordinate.size();
        const size_t labelStart = svgText.find('>', t) + 1;
        result.ticks.emplace_back(
            std::stod(svgText.substr(c)),
            svgText.substr(labelStart, svgText.find('<', labelStart) - labelStart));
    }
    return result;
}

// The figure `id` of a report, up to its closing tag.
inline std::string figureOf(const std::string& html, const std::string& id) {
    const size_t begin = html.find("<figure id=\"" + id + "\"");
    return begin == std::string::npos ? std::string()
                                      : html.substr(begin, html.find("</figure>", begin) - begin);
}

// How many dots of `colour` a figure draws (each "M x yh0" of its paths).
inline size_t dotsOf(const std::string& figure, const std::string& colour) {
    size_t count = 0;
    for (size_t at = figure.find("stroke=\"" + colour + "\""); at != std::string::npos;
         at = figure.find("stroke=\"" + colour + "\"", at + 1)) {
        const size_t path = figure.rfind("<path d=\"", at);
        for (size_t h = figure.find("h0", path); h != std::string::npos && h < at;
             h = figure.find("h0", h + 1)) {
            ++count;
        }
    }
    return count;
}

} // namespace quenzel::cli::testing
