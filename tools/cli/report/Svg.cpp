// The SVG kit: axes, their scales and ticks, the even selection, histogram
// and density grid of the values drawn, and a Canvas's elements (axes,
// lines, dots, arrows, cells, bars, labels, legends, colour bars), with
// every text escaped.
#include "cli/report/Svg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "fileio/UntrustedText.h"

// GCC 12 warns of an overlap in std::string's operator+(const char*,
// std::string&&) once inlined at -O3, which cannot happen (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace quenzel::cli::svg {

namespace {

// Pixel coordinates to a tenth of a pixel: finer is invisible and only
// makes the file larger.
std::string px(double value) {
    // A value of 12.04 prints as "12.0" and is cut to "12", while 0.26 stays "0.3". Path data
    // holds thousands of such numbers, so the dropped ".0" counts.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text = buffer;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
        text.resize(text.size() - 2);
    }
    // A small negative such as -0.04 prints as "-0.0" and loses its ".0" above, leaving a sign
    // with no meaning.
    return text == "-0" ? "0" : text;
}

// An empty fill must be written as "none", because SVG fills a shape black when the attribute is
// absent. An empty stroke leaves out the width and the dash too. The strings go in unescaped, so
// they must already be valid attribute text.
std::string styleAttributes(const Style& style) {
    std::string attributes = " fill=\"" + (style.fill.empty() ? "none" : style.fill) + "\"";
    if (!style.stroke.empty()) {
        attributes +=
            " stroke=\"" + style.stroke + "\" stroke-width=\"" + px(style.strokeWidth) + "\"";
        if (!style.dash.empty()) {
            attributes += " stroke-dasharray=\"" + style.dash + "\"";
        }
    }
    // Full opacity is SVG's default and is left out to save bytes.
    if (style.opacity < 1.0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.3g", style.opacity);
        attributes += std::string(" opacity=\"") + buffer + "\"";
    }
    return attributes;
}

// A tick label with as many decimals as the step needs.
std::string tickLabel(double value, double step) {
    // For steps of 1, 2 or 5 times a power of ten: 0.05 gives -log10 = 1.30, so two decimals, and
    // 20 gives a negative number, so none. The 1e-9 keeps a logarithm that rounds to just above a
    // whole number, as 0.1 might, from adding a decimal.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // "-0.0" and the like
    if (std::fabs(value) < step * 1e-6) {
        // The tick loops start at std::ceil of a quotient, which can be negative zero, and printf
        // keeps that sign. The test is relative to the step, so a real tick is not taken for zero.
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, 0.0);
        text = buffer;
    }
    return text;
}

// Guards the path builders: a "nan" or "inf" in path data is a syntax error, at which a viewer
// stops drawing the rest of the path.
bool finite(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

// Rough width of a label in pixels at the given font size.
double textWidth(const std::string& text, double fontSize) {
    // Counts bytes, not characters, so text beyond ASCII is judged wider than it is. Ten letters
    // at size 11 come to 63.8 pixels.
    return 0.58 * fontSize * static_cast<double>(text.size());
}

constexpr double kLegendFont = 11.0;
// The row pitch. adaptationPlotSvg reserves 16 pixels a row plus 8 for the legend's padding when
// it sets its drawing's height, so a change here has to be made there too.
constexpr double kLegendLine = 16.0;
constexpr double kLegendSample = 26.0;

} // namespace

// Tests in pixels rather than in data units, so that the axes' scales are already applied and a
// straight segment is the one that gets drawn. A line can cross the panel with no point inside it,
// so the segments are tested as well as the points.
bool Axes::shows(const std::vector<double>& xs, const std::vector<double>& ys, bool closed) const {
    const double right = left + width, bottom = top + height;
    const auto within = [&](double px_, double py_) {
        return px_ >= left && px_ <= right && py_ >= top && py_ <= bottom;
    };
    // Liang-Barsky: the part of the segment within the rectangle.
    const auto crosses = [&](double x0, double y0, double x1, double y1) {
        // [t0, t1] is the part of the segment still inside, as fractions of its length. Each edge
        // keeps the t with p·t <= q. Going from x = -10 to 30 in a panel from 0 to 20, the left
        // edge gives -10/-40 = 0.25 and the right edge 30/40 = 0.75, so the middle half remains.
        double t0 = 0, t1 = 1;
        const double dx = x1 - x0, dy = y1 - y0;
        for (const auto& [p, q] : {std::pair{-dx, x0 - left}, std::pair{dx, right - x0},
                                   std::pair{-dy, y0 - top}, std::pair{dy, bottom - y0}}) {
            // The segment runs parallel to this edge: it is wholly on one side, decided by q
            // alone, and a division by p is impossible.
            if (p == 0) {
                if (q < 0) {
                    return false;
                }
                continue;
            }
            const double t = q / p;
            // A negative p means the segment enters across this edge, which raises the start; a
            // positive p means it leaves, which lowers the end.
            if (p < 0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
            if (t0 > t1) {
                return false;
            }
        }
        return true;
    };
    const size_t n = std::min(xs.size(), ys.size());
    for (size_t i = 0; i < n; ++i) {
        const double x0 = px(xs[i]), y0 = py(ys[i]);
        // A point that cannot be drawn breaks the line, as it does in Canvas::line: the segment
        // from it is skipped here and the one to it by the finite test below.
        if (!finite(x0, y0)) {
            continue;
        }
        if (within(x0, y0)) {
            return true;
        }
        // The last point's successor is the first one when closed; otherwise n stands for no
        // successor.
        const size_t next = i + 1 < n ? i + 1 : (closed ? 0 : n);
        if (next < n) {
            const double x1 = px(xs[next]), y1 = py(ys[next]);
            if (finite(x1, y1) && crosses(x0, y0, x1, y1)) {
                return true;
            }
        }
    }
    return false;
}

// The panel's size follows from the ranges, not the other way round. At 480 pixels per unit, an x
// range of 0 to 0.8 makes a panel 384 pixels wide.
Axes Axes::equalScale(double left, double top, double pixelsPerUnit, Range x, Range y) {
    return {left, top, pixelsPerUnit * x.span(), pixelsPerUnit * y.span(), x, y};
}

// The tighter direction sets the scale, so the panel may be smaller than the space given and stays
// at its top left corner. With 1000 x 432 pixels for spans of 90 and 170, the scale is min(11.1,
// 2.54) and the panel about 229 pixels wide; callers should place neighbours by the result's
// width.
Axes Axes::fitEqualScale(double left, double top, double width, double height, Range x, Range y) {
    return equalScale(left, top, std::min(width / x.span(), height / y.span()), x, y);
}

// NaN gives -1, which Canvas::cells leaves undrawn. It has to be caught first, as neither the
// clamp nor the conversion to int handles it.
int ColourRamp::level(double t) const {
    if (std::isnan(t)) {
        return -1;
    }
    const double clamped = std::clamp(t, 0.0, 1.0);
    // With 20 levels 0.5 gives level 10, but exactly 1 would give 20, one past the end, hence the
    // minimum.
    return std::min(levels - 1, static_cast<int>(clamped * levels));
}

std::string ColourRamp::colour(int level) const {
    // The colour at the middle of the level, so neither end of the ramp appears pure: level 0 of
    // 20 lies at t = 0.025, and from white towards 0xd9480f it gives #fefaf9.
    const double t = (level + 0.5) / levels;
    const auto channel = [t](unsigned from, unsigned to) {
        // The cast comes before the subtraction because a channel may fall from low to high, and
        // an unsigned difference would wrap around.
        return static_cast<int>(std::lround(from + (static_cast<double>(to) - from) * t));
    };
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", channel(low >> 16, high >> 16),
                  channel((low >> 8) & 0xff, (high >> 8) & 0xff), channel(low & 0xff, high & 0xff));
    return buffer;
}

// Index k is floor(k·n / count), which starts at 0 and strictly increases, since n is at least
// count. Five items with a limit of 3 give 0, 1 and 3. Up to the limit each index is chosen, and n
// = 0 gives an empty list without a division.
std::vector<size_t> evenSample(size_t n, size_t limit) {
    if (limit == 0) {
        throw std::invalid_argument("evenSample: limit must be positive");
    }
    const size_t count = std::min(n, limit);
    std::vector<size_t> indices(count);
    for (size_t k = 0; k < count; ++k) {
        // In long double, so k·n cannot overflow and stays exact for any set
        // that fits in memory.
        indices[k] = static_cast<size_t>(static_cast<long double>(k) * n / count);
    }
    return indices;
}

double niceStep(double span, int target) {
    // Written as a negation so that NaN is refused too; zero or infinity would leave the logarithm
    // below without a usable result.
    if (!(span > 0) || !std::isfinite(span)) {
        throw std::invalid_argument("niceStep: span must be positive and finite");
    }
    // Rounds the raw step up to 1, 2 or 5 times a power of ten. A span of 0.8 with target 5 gives
    // raw 0.16 and power 0.1, so 0.1 is too small and 0.2 is taken.
    const double raw = span / std::max(1, target);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        // The slack of a thousandth keeps a raw step that rounding put just above a candidate from
        // jumping to the next one.
        if (factor * power >= raw * 0.999) {
            return factor * power;
        }
    }
    // Raw steps above five times the power end here: 7 becomes 10.
    return 10.0 * power;
}

// Zero, negative and non-finite values have no place on a log axis and are passed over. The
// padding is a factor, as distances on such an axis are ratios: a pad of 2 turns 10 to 1000 into 5
// to 2000.
Range logRange(const std::vector<double>& values, double pad) {
    double low = std::numeric_limits<double>::infinity(), high = 0;
    for (const double v : values) {
        if (std::isfinite(v) && v > 0) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    // No value was usable, so low is still infinite; one plain decade stands in.
    if (!(high > 0)) {
        return {1, 10};
    }
    // Nearly equal values would give an axis with almost no span. One decade is centred on them
    // instead: 100 gives about 31.6 to 316.
    if (high / low < 1.01) {
        return {low / std::sqrt(10.0), high * std::sqrt(10.0)};
    }
    return {low / pad, high * pad};
}

namespace {

// 1, 10, 100, 1k, 10k, 100k, 1M … and 0.1, 0.01 below 1; 2k, 5k between.
std::string logTickLabel(double value) {
    const char* suffixes[] = {"", "k", "M", "G", "T"};
    int power = 0;
    double shown = value;
    // The bound of 4 keeps the index inside the suffixes, so from 1000T upwards the number itself
    // grows.
    while (shown >= 1000 && power < 4) {
        shown /= 1000;
        ++power;
    }
    char buffer[32];
    // Ten significant digits hide the rounding left by std::pow, and %g drops trailing zeros.
    std::snprintf(buffer, sizeof buffer, "%.10g%s", shown, suffixes[power]);
    return buffer;
}

} // namespace

// A log axis ignores `step` and `target` and needs a positive range. On the others a positive
// `step` is used as given, and zero asks niceStep for one.
std::vector<std::pair<double, std::string>> axisTicks(Range range, Scale scale, double step,
                                                      int target) {
    std::vector<std::pair<double, std::string>> ticks;
    if (scale == Scale::Log) {
        const double low = std::log10(range.min), high = std::log10(range.max);
        // Between the decades too when there are few of them.
        const std::vector<double> multiples =
            high - low < 2 ? std::vector<double>{1, 2, 5} : std::vector<double>{1};
        // Whole decades are walked from below the range to above it and the test inside drops what
        // lies outside. A range of 5 to 200 spans 1.6 decades, so it gets 5, 10, 20, 50, 100 and
        // 200.
        for (double decade = std::floor(low); decade <= std::ceil(high); ++decade) {
            for (const double m : multiples) {
                const double value = m * std::pow(10.0, decade);
                // The tolerance is relative, since values on a log axis differ by orders of
                // magnitude; without it a tick at the very end could be lost to rounding.
                if (value >= range.min * (1 - 1e-9) && value <= range.max * (1 + 1e-9)) {
                    ticks.emplace_back(value, logTickLabel(value));
                }
            }
        }
        return ticks;
    }
    double s = step > 0 ? step : niceStep(range.span(), target);
    if (scale == Scale::Counts) {
        // Counts are whole, so their ticks must be too: a step of 0.2 rounds to 0, which would
        // never advance, and is raised to 1.
        s = std::max(1.0, std::round(s));
    }
    // Each tick is k times the step rather than a running sum, so errors do not build up. The 1e-9
    // of a step at both ends keeps ticks that fall exactly on the range's limits.
    for (double k = std::ceil(range.min / s - 1e-9); k * s <= range.max + s * 1e-9; ++k) {
        ticks.emplace_back(k * s, tickLabel(k * s, s));
    }
    return ticks;
}

// Each value is counted exactly once, in a bin or in one of below, above and notFinite, so that a
// caller can tell how many the bars leave out.
Histogram histogram(const std::vector<double>& values, Range range, size_t bins) {
    if (bins == 0 || !(range.span() > 0) || !std::isfinite(range.span())) {
        throw std::invalid_argument("histogram: needs bins and a non-empty finite range");
    }
    Histogram result{range, std::vector<uint64_t>(bins, 0)};
    const double scale = static_cast<double>(bins) / range.span();
    for (double v : values) {
        if (!std::isfinite(v)) {
            ++result.notFinite;
        } else if (v < range.min) {
            ++result.below;
        } else if (v > range.max) {
            ++result.above;
        } else {
            const auto bin = static_cast<size_t>((v - range.min) * scale);
            // The last bin includes the range's maximum. With five bins over 0 to 10, 3.9 gives
            // 1.95 and bin 1, while 10 gives 5 and is put into bin 4.
            ++result.counts[std::min(bin, bins - 1)];
        }
    }
    return result;
}

// Counts the points in each cell of the panel, for Canvas::cells to shade. Points outside the
// axes' ranges are left out rather than gathered at the edge, where they would look like a
// cluster.
CellGrid densityGrid(const Axes& axes, const std::vector<double>& xs, const std::vector<double>& ys,
                     size_t binsX, size_t binsY) {
    if (binsX == 0 || binsY == 0 || xs.size() != ys.size()) {
        throw std::invalid_argument("densityGrid: needs bins and as many x as y values");
    }
    // On a log x axis the grid is laid out in exponents, so that its columns are equally wide on
    // screen. A range of 1 to 1000 in 30 columns gives dx = 0.1; the grid's last field tells
    // cells() to raise 10 to its edges. Rows are equal steps in linear y.
    const bool logX = axes.xScale == Scale::Log;
    const double xMin = logX ? std::log10(axes.x.min) : axes.x.min;
    const double xSpan = logX ? std::log10(axes.x.max) - xMin : axes.x.span();
    const double dx = xSpan / static_cast<double>(binsX);
    const double dy = axes.y.span() / static_cast<double>(binsY);
    // x0 and y0 are the centres of the first column and row, not their edges, hence the half
    // steps.
    CellGrid grid{xMin + dx / 2,
                  dx,
                  axes.y.min + dy / 2,
                  dy,
                  binsY,
                  binsX,
                  std::vector<double>(binsX * binsY, 0.0),
                  logX};
    for (size_t i = 0; i < xs.size(); ++i) {
        const double u = scaleFraction(xs[i], axes.x, axes.xScale) * static_cast<double>(binsX);
        const double v = (ys[i] - axes.y.min) / dy;
        // The negated form drops NaN coordinates as well, before they reach the conversion to
        // size_t.
        if (!(u >= 0 && u <= static_cast<double>(binsX)) ||
            !(v >= 0 && v <= static_cast<double>(binsY))) {
            continue;
        }
        // A point exactly on the upper limit belongs to the last column or row.
        const size_t c = std::min(static_cast<size_t>(u), binsX - 1);
        const size_t r = std::min(static_cast<size_t>(v), binsY - 1);
        // Stored row by row, starting with the lowest y; cells() reads the values in the same
        // order.
        grid.values[r * binsX + c] += 1.0;
    }
    return grid;
}

std::string thousands(size_t n) {
    const std::string digits = std::to_string(n);
    std::string result;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes wherever a multiple of three digits is still to come: in 1234567 before the
        // digits at 1 and 4. The test of i keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            result += ',';
        }
        result += digits[i];
    }
    return result;
}

// Works on bytes after invalid UTF-8 has been dealt with, so the bytes of a multi-byte character
// pass through unchanged. The apostrophe is left as it is, so an attribute holding the result
// needs double quotes.
std::string escape(const std::string& text) {
    std::string result;
    for (char c : validUTF8(text)) {
        // XML has no place for the other control characters: U+FFFD, as
        // for bytes that are not UTF-8.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            result += "\xEF\xBF\xBD";
            continue;
        }
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

// The prefix keeps ids apart when several drawings are inlined in one HTML page, where ids share
// one space and a clip could otherwise refer to another drawing's rectangle. It is written
// unescaped into ids and url(#...), hence the narrow set of characters. An empty prefix is
// accepted.
Canvas::Canvas(double width, double height, std::string idPrefix)
    : width_(width), height_(height), prefix_(std::move(idPrefix)) {
    for (char c : prefix_) {
        // std::isalnum is undefined for negative values, so the character is made unsigned first.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            throw std::invalid_argument("Canvas: id prefix \"" + prefix_ +
                                        "\" may hold only letters, digits, '-' and '_'");
        }
    }
}

// Returns the clip rectangle and an opened group; the caller must append its content and the
// closing </g>. Each call takes a new number, so ids stay unique within the canvas.
std::string Canvas::clipOpen(const Axes& a) {
    const std::string name = id("clip" + std::to_string(clips_++));
    return "<clipPath id=\"" + name + "\"><rect x=\"" + px(a.left) + "\" y=\"" + px(a.top) +
           "\" width=\"" + px(a.width) + "\" height=\"" + px(a.height) +
           "\"/></clipPath>\n<g clip-path=\"url(#" + name + ")\">\n";
}

// Draws the grid, frame, tick labels and titles over what the canvas already holds, as elements
// appear in the order of the calls. drawLabPlane therefore shades its cells first, or they would
// cover the grid. The labels lie outside the panel, up to 42 pixels left of it and 32 below, so
// callers must leave a margin.
void Canvas::axes(const Axes& a, const std::string& xLabel, const std::string& yLabel,
                  const std::string& title, double xStep, double yStep) {
    const auto scaleName = [](Scale scale) {
        return scale == Scale::Log ? "log" : scale == Scale::Counts ? "counts" : "linear";
    };
    std::string grid;
    const double bottom = a.top + a.height, right = a.left + a.width;
    std::string labels = "<g class=\"ticks\" data-axis=\"x\" data-scale=\"" +
                         std::string(scaleName(a.xScale)) + "\">\n";
    // Aims at a tick for about 70 pixels: a panel 384 pixels wide asks for 5. The y axis below
    // uses 50, since stacked labels need less room than labels side by side.
    for (const auto& [value, label] :
         axisTicks(a.x, a.xScale, xStep, std::max(2, int(a.width / 70)))) {
        const double x = a.px(value);
        // The grid lines of both axes gather in one path, which is far smaller than an element for
        // each.
        grid += "M" + px(x) + " " + px(a.top) + "V" + px(bottom);
        labels += "<text x=\"" + px(x) + "\" y=\"" + px(bottom + 15) +
                  "\" text-anchor=\"middle\">" + label + "</text>\n";
    }
    labels += "</g>\n<g class=\"ticks\" data-axis=\"y\" data-scale=\"" +
              std::string(scaleName(a.yScale)) + "\">\n";
    for (const auto& [value, label] :
         axisTicks(a.y, a.yScale, yStep, std::max(2, int(a.height / 50)))) {
        const double y = a.py(value);
        grid += "M" + px(a.left) + " " + px(y) + "H" + px(right);
        labels += "<text x=\"" + px(a.left - 5) + "\" y=\"" + px(y + 4) +
                  "\" text-anchor=\"end\">" + label + "</text>\n";
    }
    labels += "</g>\n";
    body_ += "<path d=\"" + grid + "\" stroke=\"#000\" stroke-opacity=\"0.12\" fill=\"none\"/>\n";
    body_ += "<rect x=\"" + px(a.left) + "\" y=\"" + px(a.top) + "\" width=\"" + px(a.width) +
             "\" height=\"" + px(a.height) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    body_ += labels;
    body_ += "<text x=\"" + px(a.left + a.width / 2) + "\" y=\"" + px(bottom + 32) +
             "\" text-anchor=\"middle\">" + escape(xLabel) + "</text>\n";
    const double yLabelX = a.left - 42;
    // The label turns about its own anchor point, so it stays centred on the panel's height.
    body_ += "<text x=\"" + px(yLabelX) + "\" y=\"" + px(a.top + a.height / 2) +
             "\" text-anchor=\"middle\" transform=\"rotate(-90 " + px(yLabelX) + " " +
             px(a.top + a.height / 2) + ")\">" + escape(yLabel) + "</text>\n";
    body_ += "<text x=\"" + px(a.left + a.width / 2) + "\" y=\"" + px(a.top - 10) +
             "\" text-anchor=\"middle\" font-weight=\"bold\">" + escape(title) + "</text>\n";
}

// A point without finite pixels leaves a gap: the next one starts a new subpath with M. Points
// outside the panel are kept and clipped, so that a line leaving it is cut at the edge with its
// slope unchanged.
void Canvas::line(const Axes& a, const std::vector<double>& xs, const std::vector<double>& ys,
                  const Style& style) {
    std::string d;
    bool open = false;
    for (size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
        if (!finite(a.px(xs[i]), a.py(ys[i]))) {
            open = false;
            continue;
        }
        d += (open ? "L" : "M") + px(a.px(xs[i])) + " " + px(a.py(ys[i]));
        open = true;
    }
    // With nothing to draw, no clip path is written either.
    if (!d.empty()) {
        body_ += clipOpen(a) + "<path d=\"" + d + "\"" + styleAttributes(style) +
                 " stroke-linejoin=\"round\"/>\n</g>\n";
    }
}

void Canvas::dots(const Axes& a, const std::vector<double>& xs, const std::vector<double>& ys,
                  const std::string& colour, double diameter, const std::vector<size_t>* indices) {
    // Zero-length round-capped segments: a dot costs a dozen bytes.
    std::string d;
    // Given indices are used unchecked and must be valid for both vectors; without them the
    // shorter vector sets the count.
    const size_t n = indices ? indices->size() : std::min(xs.size(), ys.size());
    for (size_t k = 0; k < n; ++k) {
        const size_t i = indices ? (*indices)[k] : k;
        if (finite(a.px(xs[i]), a.py(ys[i]))) {
            // The segment has no length, so what shows is its round caps: a disc whose diameter is
            // the stroke width.
            d += "M" + px(a.px(xs[i])) + " " + px(a.py(ys[i])) + "h0";
        }
    }
    if (!d.empty()) {
        body_ += clipOpen(a) + "<path d=\"" + d + "\" stroke=\"" + colour + "\" stroke-width=\"" +
                 px(diameter) + "\" stroke-linecap=\"round\" fill=\"none\"/>\n</g>\n";
    }
}

// The other three vectors must be at least as long as x0 when no indices are given. Shafts and
// heads are gathered in two paths, because the first is stroked and the second filled.
void Canvas::arrows(const Axes& a, const std::vector<double>& x0, const std::vector<double>& y0,
                    const std::vector<double>& x1, const std::vector<double>& y1,
                    const std::string& colour, const std::vector<size_t>* indices) {
    constexpr double headLength = 5.0, headHalfWidth = 2.2;
    std::string shafts, heads;
    const size_t n = indices ? indices->size() : x0.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = indices ? (*indices)[k] : k;
        // An arrow with an undrawable end is left out; plottedSamples relies on this by setting
        // points it wants hidden to NaN.
        if (!finite(a.px(x0[i]), a.py(y0[i])) || !finite(a.px(x1[i]), a.py(y1[i]))) {
            continue;
        }
        const double ax = a.px(x0[i]), ay = a.py(y0[i]), bx = a.px(x1[i]), by = a.py(y1[i]);
        const double length = std::hypot(bx - ax, by - ay);
        // Shorter than a pixel, the arrow would be invisible, and a length of zero would break the
        // division below.
        if (length < 1.0) {
            continue;
        }
        const double ux = (bx - ax) / length, uy = (by - ay) / length;
        // The head shrinks to fit a short arrow: one of 3 pixels is all head, without a shaft.
        const double head = std::min(headLength, length);
        const double baseX = bx - ux * head, baseY = by - uy * head;
        if (length > head) {
            shafts += "M" + px(ax) + " " + px(ay) + "L" + px(baseX) + " " + px(baseY);
        }
        // The corners lie on the normal (-uy, ux) at either side of the base. From (0, 0) to (10,
        // 0) the shaft ends at (5, 0) and the head joins (10, 0), (5, 2.2) and (5, -2.2).
        heads += "M" + px(bx) + " " + px(by) + "L" + px(baseX - uy * headHalfWidth) + " " +
                 px(baseY + ux * headHalfWidth) + "L" + px(baseX + uy * headHalfWidth) + " " +
                 px(baseY - ux * headHalfWidth) + "z";
    }
    if (heads.empty()) {
        return;
    }
    body_ += clipOpen(a);
    if (!shafts.empty()) {
        body_ += "<path d=\"" + shafts + "\" stroke=\"" + colour + "\" fill=\"none\"/>\n";
    }
    body_ += "<path d=\"" + heads + "\" fill=\"" + colour + "\"/>\n</g>\n";
}

// Shades each cell by where its value lies in `values`, which needs a span other than zero. Values
// beyond either end take the first or last colour, and NaN cells stay blank.
void Canvas::cells(const Axes& a, const CellGrid& grid, const ColourRamp& ramp, Range values) {
    // One path per colour level; runs of equal level along a row are one
    // rectangle, so a smooth table stays small.
    std::map<int, std::string> paths;
    for (size_t r = 0; r < grid.rows; ++r) {
        const double yc = grid.y0 + static_cast<double>(r) * grid.dy;
        // Pixel y runs downwards while the data's y usually runs upwards, so the minimum and
        // maximum sort the two edges whatever the direction.
        const double top = std::min(a.py(yc + grid.dy / 2), a.py(yc - grid.dy / 2));
        const double bottom = std::max(a.py(yc + grid.dy / 2), a.py(yc - grid.dy / 2));
        size_t c = 0;
        while (c < grid.cols) {
            const int level =
                ramp.level((grid.values[r * grid.cols + c] - values.min) / values.span());
            size_t end = c + 1;
            // Compares levels, not values, so cells that differ but share a colour still merge.
            while (end < grid.cols && ramp.level((grid.values[r * grid.cols + end] - values.min) /
                                                 values.span()) == level) {
                ++end;
            }
            if (level >= 0) {
                const auto edge = [&](double k) {
                    // Column k is centred on x0 + k·dx, so its left edge lies half a step before.
                    // With x0 = -30 and dx = 2.5, column 0 runs from -31.25 to -28.75, and
                    // edge(end) is the right edge of the run's last cell.
                    const double x = grid.x0 + (k - 0.5) * grid.dx;
                    return a.px(grid.xLog10 ? std::pow(10.0, x) : x);
                };
                const double left = edge(static_cast<double>(c));
                const double right = edge(static_cast<double>(end));
                paths[level] += "M" + px(left) + " " + px(top) + "H" + px(right) + "V" +
                                px(bottom) + "H" + px(left) + "z";
            }
            c = end;
        }
    }
    // Without crisp edges, antialiasing would show hairlines between rectangles that touch.
    body_ += clipOpen(a) + "<g shape-rendering=\"crispEdges\">\n";
    for (const auto& [level, d] : paths) {
        body_ += "<path d=\"" + d + "\" fill=\"" + ramp.colour(level) + "\"/>\n";
    }
    body_ += "</g>\n</g>\n";
}

// Bars stand on the pixel of count 0, so the y axis must be one that can show zero, not a log one.
// The histogram's below, above and notFinite counts are not drawn.
void Canvas::bars(const Axes& a, const Histogram& h, const Style& style) {
    std::string d;
    const double width = h.range.span() / static_cast<double>(h.counts.size());
    for (size_t b = 0; b < h.counts.size(); ++b) {
        // An empty bin would only add a flat, invisible rectangle, or a line if the style has a
        // stroke.
        if (h.counts[b] == 0) {
            continue;
        }
        const double left = a.px(h.range.min + static_cast<double>(b) * width);
        const double right = a.px(h.range.min + static_cast<double>(b + 1) * width);
        const double top = a.py(static_cast<double>(h.counts[b]));
        d += "M" + px(left) + " " + px(a.py(0)) + "V" + px(top) + "H" + px(right) + "V" +
             px(a.py(0)) + "z";
    }
    if (!d.empty()) {
        body_ += clipOpen(a) + "<path d=\"" + d + "\"" + styleAttributes(style) + "/>\n</g>\n";
    }
}

// The content is escaped but the attributes are not: they must be ready-made markup.
void Canvas::text(double x, double y, const std::string& content, const std::string& attributes) {
    body_ += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" +
             (attributes.empty() ? "" : " " + attributes) + ">" + escape(content) + "</text>\n";
}

// Draws the text only if its estimated box overlaps no earlier label's, and returns whether it
// did. Earlier calls win, so the labels that matter most must come first, as adaptationPlotSvg
// does with its temperatures. Text written by text() directly is not taken into account.
bool Canvas::label(double x, double y, const std::string& content, double fontSize,
                   const std::string& anchor, const std::string& attributes) {
    // Capitals run wider than textWidth's average, and the halo needs room.
    const double width = 1.1 * textWidth(content, fontSize) + 2;
    const double left = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
    // y is the baseline, so most of the box lies above it: at size 10 it reaches 8 pixels up and
    // 2.5 down for descenders.
    const Box box{left, y - 0.8 * fontSize, left + width, y + 0.25 * fontSize};
    for (const Box& b : labels_) {
        // The comparisons are strict, so boxes that merely touch do not overlap.
        if (box.left < b.right && b.left < box.right && box.top < b.bottom && b.top < box.bottom) {
            return false;
        }
    }
    labels_.push_back(box);
    text(x, y, content,
         "font-size=\"" + px(fontSize) + "\" text-anchor=\"" + anchor + "\"" +
             (attributes.empty() ? "" : " " + attributes));
    return true;
}

// Takes pixel coordinates and does not clip, unlike the methods that are given axes; `d` is
// written as it stands.
void Canvas::path(const std::string& d, const Style& style) {
    if (!d.empty()) {
        body_ += "<path d=\"" + d + "\"" + styleAttributes(style) + "/>\n";
    }
}

void Canvas::rect(double x, double y, double width, double height, const Style& style) {
    body_ += "<rect x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" + px(width) + "\" height=\"" +
             px(height) + "\"" + styleAttributes(style) + "/>\n";
}

// Fills the columns from top to bottom, one after the other. The widths are measured first,
// because the box must be drawn before the entries or its white fill would hide them.
double Canvas::legend(double left, double top, const std::vector<LegendEntry>& entries,
                      size_t columns) {
    columns = std::max<size_t>(1, columns);
    // Rounded up, so the last columns may be short or empty: 10 entries in 3 columns give 4, 4 and
    // 2. Without entries this is 0, but then the loop dividing by it does not run.
    const size_t perColumn = (entries.size() + columns - 1) / columns;
    std::vector<double> widths(columns, 0.0);
    for (size_t i = 0; i < entries.size(); ++i) {
        // A note has no sample beside it and starts at the column's left edge.
        const double sample = entries[i].kind == LegendEntry::Kind::Note ? 0 : kLegendSample + 6;
        widths[i / perColumn] =
            std::max(widths[i / perColumn], sample + textWidth(entries[i].label, kLegendFont));
    }
    const double padding = 8;
    double total = padding;
    for (double w : widths) {
        total += w + 2 * padding;
    }
    const double height = static_cast<double>(perColumn) * kLegendLine + padding;
    rect(left, top, total - padding, height, {"#999", 0.8, "white"});
    double x = left + padding;
    for (size_t column = 0; column < columns; ++column) {
        for (size_t row = 0; row < perColumn; ++row) {
            const size_t i = column * perColumn + row;
            if (i >= entries.size()) {
                break;
            }
            const LegendEntry& e = entries[i];
            const double y = top + padding / 2 + kLegendLine * (static_cast<double>(row) + 0.5);
            double textX = x + kLegendSample + 6;
            switch (e.kind) {
            case LegendEntry::Kind::Line:
                // Passes on the stroke without the fill, which means nothing for a line.
                body_ += "<path d=\"M" + px(x) + " " + px(y) + "h" + px(kLegendSample) + "\"" +
                         styleAttributes({e.style.stroke, e.style.strokeWidth, "", e.style.dash}) +
                         "/>\n";
                break;
            case LegendEntry::Kind::Dot:
                // A dot takes its colour from the style's fill and its diameter from the stroke
                // width, so entries must be built that way, as {"", 5, colour}.
                body_ += "<path d=\"M" + px(x + kLegendSample / 2) + " " + px(y) +
                         "h0\" stroke=\"" + e.style.fill + "\" stroke-width=\"" +
                         px(e.style.strokeWidth) + "\" stroke-linecap=\"round\"/>\n";
                break;
            case LegendEntry::Kind::Arrow:
                // The shaft stops 5 pixels short, where the head begins, matching the head that
                // arrows() draws.
                body_ += "<path d=\"M" + px(x) + " " + px(y) + "h" + px(kLegendSample - 5) +
                         "\" stroke=\"" + e.style.stroke + "\"/>\n<path d=\"M" +
                         px(x + kLegendSample) + " " + px(y) + "l-5 -2.2v4.4z\" fill=\"" +
                         e.style.stroke + "\"/>\n";
                break;
            case LegendEntry::Kind::Swatch:
                rect(x + 4, y - 5, kLegendSample - 8, 10, e.style);
                break;
            case LegendEntry::Kind::Note:
                textX = x;
                break;
            }
            // The size must equal kLegendFont, by which the columns were measured; the 4 pixels
            // bring the text's middle to the row's.
            text(textX, y + 4, e.label, "font-size=\"11\"");
        }
        x += widths[column] + 2 * padding;
    }
    // A long note widens the drawing rather than running past its edge.
    width_ = std::max(width_, left + total);
    return height;
}

// Draws the bar as a grid one column wide through cells(), so that its colours are chosen by the
// same code as those it explains.
void Canvas::colourBar(double left, double top, double width, double height, const ColourRamp& ramp,
                       Range values, const std::string& label) {
    const Axes bar{left, top, width, height, {0, 1}, values};
    CellGrid grid{0.5, 1.0, 0, 0, static_cast<size_t>(ramp.levels), 1, {}};
    grid.dy = values.span() / ramp.levels;
    grid.y0 = values.min + grid.dy / 2;
    for (int k = 0; k < ramp.levels; ++k) {
        // Each value is the middle of its level, (k + 0.5) / levels of the way up, so that
        // rounding cannot move it into a neighbour.
        grid.values.push_back(grid.y0 + k * grid.dy);
    }
    cells(bar, grid, ramp, values);
    rect(left, top, width, height, {"#444", 1});
    // About one tick for 45 pixels: a bar 432 pixels high asks for 9, which over a span of 1 gives
    // a step of 0.2.
    const double step = niceStep(values.span(), std::max(2, int(height / 45)));
    std::string ticks;
    double widest = 0;
    for (double k = std::ceil(values.min / step - 1e-9); k * step <= values.max + step * 1e-9;
         ++k) {
        const double y = bar.py(k * step);
        const std::string tick = tickLabel(k * step, step);
        ticks += "M" + px(left + width) + " " + px(y) + "h4";
        text(left + width + 7, y + 4, tick);
        // The 12 is the font size that element() sets for the whole drawing, as these ticks name
        // none of their own.
        widest = std::max(widest, textWidth(tick, 12));
    }
    body_ += "<path d=\"" + ticks + "\" stroke=\"#444\"/>\n";
    // The turned label clear of the widest tick label (digits run wider
    // than textWidth's average) and of the drawing's edge.
    const double labelX = left + width + 7 + 1.15 * widest + 10;
    width_ = std::max(width_, labelX + 10);
    body_ += "<text x=\"" + px(labelX) + "\" y=\"" + px(top + height / 2) +
             "\" text-anchor=\"middle\" transform=\"rotate(-90 " + px(labelX) + " " +
             px(top + height / 2) + ")\">" + escape(label) + "</text>\n";
}

// Call it after the last drawing call: legend() and colourBar() may still widen the canvas, and
// the size is written here. The white rectangle comes first so that the drawing lies on top of it.
std::string Canvas::element() const {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width_) + "\" height=\"" +
           px(height_) + "\" viewBox=\"0 0 " + px(width_) + " " + px(height_) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"" + px(width_) +
           "\" height=\"" + px(height_) + "\" fill=\"white\"/>\n" + body_ + "</svg>\n";
}

// The XML declaration belongs at the start of a file of its own; an SVG inlined in HTML takes
// element() instead.
std::string Canvas::document() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + element();
}

} // namespace quenzel::cli::svg
