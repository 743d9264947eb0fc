// A small SVG drawing kit for the command's plots and reports: axes with
// ticks and labels, lines, dots, arrows, legends, colour bars, shaded cells,
// histograms and density shading for sets too large to draw point by point.
// A Canvas gives a standalone .svg document or an <svg> element to embed
// inline in HTML (its ids carry a prefix, so several can share one page).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quenzel::cli::svg {

/// A closed interval of data values.
struct Range {
    double min = 0.0;
    double max = 1.0;
    double span() const { return max - min; }
};

/// How data values map onto an axis and where its ticks go.
enum class Scale {
    Linear, ///< ticks at 1, 2 or 5 times a power of ten
    Counts, ///< linear, for counts: ticks at whole numbers only
    Log,    ///< log10, for quantities over decades (illuminance): ticks at 1, 10,
            ///< 100 … labelled 1, 10, 100, 1k, 10k, 1M (with 2 and 5 between
            ///< over less than two decades); a range of positive values, and
            ///< a value not above 0 is not drawn
};

/// Where `value` lies in `range` on `scale`: 0 at range.min, 1 at range.max;
/// NaN for a value not above 0 on a log scale.
inline double scaleFraction(double value, Range range, Scale scale) {
    if (scale == Scale::Log) {
        return value > 0 ? (std::log10(value) - std::log10(range.min)) /
                               (std::log10(range.max) - std::log10(range.min))
                         : std::numeric_limits<double>::quiet_NaN();
    }
    return (value - range.min) / range.span();
}

/// A rectangle of the drawing (pixels, y downwards) onto which data ranges
/// map, y upwards, linearly unless a scale says otherwise.
struct Axes {
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
    Range x, y;
    Scale xScale = Scale::Linear, yScale = Scale::Linear;

    double px(double value) const { return left + scaleFraction(value, x, xScale) * width; }
    double py(double value) const {
        return top + height - scaleFraction(value, y, yScale) * height;
    }

    /// Whether some part of the polyline through the points (closed when
    /// `closed`) lies within the rectangle: a point inside or a segment
    /// crossing it.
    bool shows(const std::vector<double>& xs, const std::vector<double>& ys,
               bool closed = false) const;

    /// Axes at (left, top) with the same pixels per data unit on x and y:
    /// width and height follow from the ranges.
    static Axes equalScale(double left, double top, double pixelsPerUnit, Range x, Range y);

    /// The largest equal-scale axes whose rectangle fits into width × height
    /// at (left, top).
    static Axes fitEqualScale(double left, double top, double width, double height, Range x,
                              Range y);
};

/// How a line or shape is drawn; an empty colour draws nothing of that part.
struct Style {
    std::string stroke;
    double strokeWidth = 1.0;
    std::string fill;
    std::string dash; ///< stroke-dasharray, empty for a solid line
    double opacity = 1.0;

    Style() = default;
    Style(std::string stroke_, double strokeWidth_ = 1.0, std::string fill_ = "",
          std::string dash_ = "", double opacity_ = 1.0)
        : stroke(std::move(stroke_)), strokeWidth(strokeWidth_), fill(std::move(fill_)),
          dash(std::move(dash_)), opacity(opacity_) {}
};

/// One line of a legend: a line sample, a dot, an arrow, a filled swatch or
/// a note (text only).
struct LegendEntry {
    enum class Kind { Line, Dot, Arrow, Swatch, Note };
    Kind kind = Kind::Line;
    Style style; ///< a dot's colour is its fill, its diameter strokeWidth
    std::string label;
};

/// A colour ramp from `low` at 0 to `high` at 1 in `levels` equal steps (so
/// a heat map is one path per level); values outside [0, 1] are clamped.
struct ColourRamp {
    unsigned low = 0xffffff;  ///< 0xRRGGBB at 0
    unsigned high = 0xd9480f; ///< 0xRRGGBB at 1
    int levels = 32;

    /// The level of `t` in 0 … levels − 1; NaN gives -1.
    int level(double t) const;
    /// "#rrggbb" of a level's centre.
    std::string colour(int level) const;
};

/// Indices 0 … n − 1 when n <= limit, otherwise `limit` of them evenly
/// spaced from 0 (index k·n/limit for k = 0 … limit − 1). Throws
/// std::invalid_argument when limit is 0.
std::vector<size_t> evenSample(size_t n, size_t limit);

/// A step of 1, 2 or 5 times a power of ten that cuts `span` into about
/// `target` intervals (at least 1). Throws std::invalid_argument unless span
/// is positive and finite.
double niceStep(double span, int target);

/// A range for `values` on a log axis: their positive finite values from
/// the lowest over `pad` to the highest times `pad` (a decade around one
/// value; 1 to 10 when none is positive).
Range logRange(const std::vector<double>& values, double pad = 1.25);

/// The ticks of an axis over `range` on `scale`: (value, label) pairs, at
/// `step` on a linear scale when positive, else at a nice step for about
/// `target` intervals.
std::vector<std::pair<double, std::string>> axisTicks(Range range, Scale scale, double step,
                                                      int target);

/// Counts of values in equal bins over `range`.
struct Histogram {
    Range range;
    std::vector<uint64_t> counts;
    uint64_t below = 0, above = 0, notFinite = 0; ///< values left out
};

/// Bins `values` into `bins` equal bins over `range` (the last bin includes
/// range.max). Throws std::invalid_argument when bins is 0 or the range is
/// empty or not finite.
Histogram histogram(const std::vector<double>& values, Range range, size_t bins);

/// Values on a regular grid: value (row r, column c) at values[r·cols + c]
/// is centred at x = x0 + c·dx, y = y0 + r·dy.
struct CellGrid {
    double x0 = 0.0, dx = 1.0, y0 = 0.0, dy = 1.0;
    size_t rows = 0, cols = 0;
    std::vector<double> values;
    /// x0 and dx are of log10 x (cells of equal width on a log axis).
    bool xLog10 = false;
};

/// Counts of points in `binsX` × `binsY` cells of equal size on the axes
/// (equal in log10 x on a log x axis) over their ranges (points outside or
/// not finite are left out), as a CellGrid of counts.
/// Throws std::invalid_argument when a bin count is 0 or xs and ys differ in
/// length.
CellGrid densityGrid(const Axes& axes, const std::vector<double>& xs, const std::vector<double>& ys,
                     size_t binsX, size_t binsY);

/// Attributes that draw a white halo behind text, so that a label stays
/// readable over the points it names.
inline constexpr const char* kHalo = "stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\"";

/// `n` with commas between groups of three digits ("12,345").
std::string thousands(size_t n);

/// Escapes &, <, > and quotes for SVG and HTML text and attribute values;
/// bytes that are not well-formed UTF-8 and control characters other than
/// tab, newline and carriage return become U+FFFD.
std::string escape(const std::string& text);

/// A drawing being built. Every draw call appends to it; `document()` or
/// `element()` give the result. Data outside an axes' rectangle is clipped
/// to it. Non-finite points are left out. Not thread-safe.
class Canvas {
  public:
    /// A white drawing of width × height pixels whose ids start with
    /// `idPrefix` (letters, digits, '-' or '_'; throws std::invalid_argument
    /// otherwise).
    Canvas(double width, double height, std::string idPrefix = "");

    /// Frame, grid lines, ticks with labels at nice steps (or `xStep`,
    /// `yStep` when positive) as the axes' scales place them, axis labels
    /// and a title above. Each axis's tick labels are one group, <g
    /// class="ticks" data-axis="x|y" data-scale="linear|counts|log">.
    void axes(const Axes& axes, const std::string& xLabel, const std::string& yLabel,
              const std::string& title, double xStep = 0.0, double yStep = 0.0);

    /// A polyline through the points; a non-finite point breaks it.
    void line(const Axes& axes, const std::vector<double>& xs, const std::vector<double>& ys,
              const Style& style);

    /// A dot of `diameter` pixels at each point (all, or those of `indices`).
    void dots(const Axes& axes, const std::vector<double>& xs, const std::vector<double>& ys,
              const std::string& colour, double diameter,
              const std::vector<size_t>* indices = nullptr);

    /// An arrow from (x0, y0) to (x1, y1) for each index (all when null);
    /// arrows shorter than a pixel are left out.
    void arrows(const Axes& axes, const std::vector<double>& x0, const std::vector<double>& y0,
                const std::vector<double>& x1, const std::vector<double>& y1,
                const std::string& colour, const std::vector<size_t>* indices = nullptr);

    /// Filled cells of `grid` coloured by `ramp` at (value − values.min) /
    /// values.span(); NaN cells stay empty.
    void cells(const Axes& axes, const CellGrid& grid, const ColourRamp& ramp, Range values);

    /// The bars of a histogram from y = 0.
    void bars(const Axes& axes, const Histogram& histogram, const Style& style);

    /// Text at a pixel position; `attributes` are added verbatim.
    void text(double x, double y, const std::string& content, const std::string& attributes = "");

    /// A label of `fontSize` at a pixel position, anchored "start",
    /// "middle" or "end", drawn only where its box (estimated from the
    /// font size) overlaps no label placed before on this canvas, so that
    /// marks and names stay readable in a crowded view. Returns whether it
    /// was drawn.
    bool label(double x, double y, const std::string& content, double fontSize,
               const std::string& anchor, const std::string& attributes = "");

    /// A path of SVG path data `d` in pixels (nothing when d is empty).
    void path(const std::string& d, const Style& style);

    /// A rectangle in pixels.
    void rect(double x, double y, double width, double height, const Style& style);

    /// A legend box at (left, top) with the entries flowing down `columns`
    /// columns (0 counts as 1); the canvas widens to hold it. Returns its
    /// height in pixels.
    double legend(double left, double top, const std::vector<LegendEntry>& entries,
                  size_t columns = 1);

    /// A vertical colour bar of `ramp` over `values` with ticks and a label
    /// turned along its right side, clear of the tick labels; the canvas
    /// widens to hold it.
    void colourBar(double left, double top, double width, double height, const ColourRamp& ramp,
                   Range values, const std::string& label);

    /// The drawing as a standalone SVG file's text.
    std::string document() const;
    /// The drawing as one <svg> element for inline HTML.
    std::string element() const;

  private:
    std::string clipOpen(const Axes& axes);
    std::string id(const std::string& name) const { return prefix_ + name; }

    double width_, height_;
    std::string prefix_;
    std::string body_;
    int clips_ = 0;
    struct Box {
        double left, top, right, bottom;
    };
    std::vector<Box> labels_;
};

} // namespace quenzel::cli::svg
