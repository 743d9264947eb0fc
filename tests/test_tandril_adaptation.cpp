/*
 * Checks a white-adaptation calculation stage by stage, from its strength-dependent tables to the
 * display's white. The tables and outlines built for a strength between 0 and 1 are tested first,
 * then serve as inputs to the clipping and lookup tests. polygonClipping, applyAdaptingLUT and
 * computeDisplayWhite write into the matrix they are given, so tests that compare before and after
 * take a copy of its values first; blackbodyClipping returns a new matrix. Many comparisons are
 * exact, so a change in the order of floating-point operations can fail them even when the
 * mathematics is the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TestHelpers.h"
#include "reference/DisplayWhite.h"

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// 55 rows of 29 cells stored row after row, so cell (r, c) is at index r * 29 + c.
constexpr int lutSize = 55 * 29;

// Turns points stored as x0, y0, x1, y1 into all x followed by all y, the order valuesOf gives for
// a 2 × N matrix: {1, 2, 3, 4} with two points becomes {1, 3, 2, 4}.
std::vector<double> transposed(const double* pairs, int points) {
    std::vector<double> out(2 * points);
    for (int j = 0; j < points; ++j) {
        out[j] = pairs[2 * j];
        out[points + j] = pairs[2 * j + 1];
    }
    return out;
}

std::vector<double> scaled(const double* table, double scale) {
    std::vector<double> out(table, table + lutSize);
    for (double& v : out) {
        v *= scale;
    }
    return out;
}

// A 3 × N Lab set with L* = 100 from (a*, b*) pairs.
MatrixRef labOf(const std::vector<std::pair<double, double>>& ab) {
    MatrixRef lab = Matrix::initWithRows(3, ab.size());
    for (size_t i = 0; i < ab.size(); ++i) {
        lab->data()[0][i] = 100.0;
        lab->data()[1][i] = ab[i].first;
        lab->data()[2][i] = ab[i].second;
    }
    return lab;
}

} // namespace

// ---- Strength-dependent tables ------------------------------------------

TEST(AdaptationBuilders, LUTFollowsItsFourStrengthRanges) {
    const std::vector<double> relaxed(relaxedLUT_data, relaxedLUT_data + lutSize);
    const std::vector<double> aggressive(aggressiveLUT_data, aggressiveLUT_data + lutSize);
    const std::vector<double> zeros(lutSize, 0.0);

    // Runs linearly from 1 at strength 0 to the relaxed cell at 0.35: a cell of 0.4 at strength
    // 0.175 gives (0.4 - 1) * 0.5 + 1 = 0.7. The expected tables are compared exactly, so these
    // operations must stay in this order. Subtracting 1 and adding it back can cost a cell its
    // last bit even when the factor is 1.
    const auto towardsOne = [&](double s) {
        std::vector<double> out = relaxed;
        for (double& v : out) {
            v = (v + -1.0) * (s / 0.35) + 1.0;
        }
        return out;
    };
    // The two weights add up to 1 apart from rounding: at 0.5 they are about 0.43 for aggressive
    // and 0.57 for relaxed. At 0.7, which is exactly twice 0.35 as a double, they are 1 and 0, so
    // this piece ends on the aggressive table itself.
    const auto blend = [&](double s) {
        std::vector<double> out(lutSize);
        for (int i = 0; i < lutSize; ++i) {
            out[i] = aggressive[i] * ((s - 0.35) / 0.35) + relaxed[i] * ((0.7 - s) / 0.35);
        }
        return out;
    };

    struct Case {
        double strength;
        std::vector<double> expected;
    };
    // The strengths sit on the joints and inside each range. 0.35 still belongs to the first
    // piece, 0.8 leaves about a third of the aggressive table, and from 0.85 on the table is zero,
    // which removes nothing from a sample.
    for (const Case& c :
         {Case{0.0, std::vector<double>(lutSize, 1.0)}, Case{0.1, towardsOne(0.1)},
          Case{0.35, towardsOne(0.35)}, Case{0.5, blend(0.5)}, Case{0.7, aggressive},
          Case{0.8, scaled(aggressiveLUT_data, (0.85 - 0.8) / 0.15)}, Case{0.85, zeros},
          Case{1.0, zeros}}) {
        MatrixRef lut = generateAdaptedLUT(c.strength);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->numRows(), 55u);
        EXPECT_EQ(lut->numCols(), 29u);
        EXPECT_EQ(valuesOf(*lut), c.expected) << "strength " << c.strength;
    }
    // The first piece meets the relaxed table at 0.35 up to one unit in the last place.
    const std::vector<double> at035 = valuesOf(*generateAdaptedLUT(0.35));
    for (int i = 0; i < lutSize; ++i) {
        // Doubles between 0.5 and 1 are 2^-53 apart, about 1.11e-16, so this limit lets through
        // one such step but not two.
        EXPECT_NEAR(at035[i], relaxed[i], 1.2e-16) << "cell " << i;
    }
}

TEST(AdaptationBuilders, PolygonFollowsItsFourStrengthRanges) {
    const std::vector<double> old = transposed(poly_old_coords, 18);
    const std::vector<double> weak = transposed(poly_weak_coords, 18);
    const std::vector<double> strong = transposed(poly_strong_coords, 5);
    // Blends the outlines point by point, which works because both have 18 points; the 36 values
    // are their two rows. t is the share of the weak outline.
    const auto blend = [&](double t) {
        std::vector<double> out(36);
        for (int i = 0; i < 36; ++i) {
            out[i] = weak[i] * t + old[i] * (1.0 - t);
        }
        return out;
    };

    struct Case {
        double strength;
        uint64_t points;
        std::vector<double> expected;
    };
    // 0.2 still gives the old outline. At 0.3 the weak share is about two thirds, and at 0.35 the
    // quotient (0.35 - 0.2) / 0.15 rounds to just under 1. The strong outline has 5 points instead
    // of 18, so callers must take the number of points from the matrix.
    for (const Case& c :
         {Case{0.0, 18, old}, Case{0.19, 18, old}, Case{0.2, 18, old},
          Case{0.3, 18, blend((0.3 - 0.2) / 0.15)}, Case{0.35, 18, blend(0.9999999999999998)},
          Case{0.36, 18, weak}, Case{0.7, 18, weak}, Case{0.85, 5, strong}, Case{1.0, 5, strong}}) {
        MatrixRef polygon = generateAdaptedPolygon(c.strength);
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->numRows(), 2u);
        EXPECT_EQ(polygon->numCols(), c.points);
        EXPECT_EQ(valuesOf(*polygon), c.expected) << "strength " << c.strength;
    }
    // At exactly 0.35 the blend is taken, which is not quite the weak polygon.
    EXPECT_NE(valuesOf(*generateAdaptedPolygon(0.35)), weak);
}

TEST(AdaptationBuilders, OffsetPairGrowsAtHalfRateBeyondPointTwo) {
    struct Case {
        double strength, a, b;
    };
    for (const Case& c :
         {Case{0.1, -0.45, 0.21000000000000002}, Case{0.2, -0.9, 0.42000000000000004},
          Case{0.35, -1.2375, 0.5775}, Case{0.5, -1.575, 0.7350000000000001},
          Case{0.7, -2.025, 0.9450000000000001}, Case{0.85, -2.3625, 1.1025},
          Case{1.0, -2.7, 1.26}}) {
        const OffsetPair offset = generateKSFOffset(c.strength);
        EXPECT_EQ(offset.offsetA, c.a) << "strength " << c.strength;
        EXPECT_EQ(offset.offsetB, c.b) << "strength " << c.strength;
    }
    const OffsetPair zero = generateKSFOffset(0.0);
    EXPECT_EQ(zero.offsetA, 0.0);
    // -0.0 == 0.0 holds, so only the sign bit shows that offsetA is a negative zero, as a negative
    // factor times zero gives, while offsetB is a positive one.
    EXPECT_TRUE(std::signbit(zero.offsetA));
    EXPECT_EQ(zero.offsetB, 0.0);
    EXPECT_FALSE(std::signbit(zero.offsetB));
}

TEST(AdaptationBuilders, StrengthOutsideTheClosedIntervalIsRefused) {
    const char* reason = "Tandril strength must be on the interval [0,1]";
    // NaN fails every ordered comparison, so a range check that only asks whether the strength is
    // below 0 or above 1 would let it through. The ends 0 and 1 themselves are accepted, as the
    // tests above show.
    for (double strength : {-0.001, 1.001, notANumber, -inf, inf}) {
        EXPECT_QZL_THROW(generateAdaptedLUT(strength), "StrengthRangeException", reason);
        EXPECT_QZL_THROW(generateAdaptedPolygon(strength), "StrengthRangeException", reason);
        EXPECT_QZL_THROW(generateKSFOffset(strength), "StrengthRangeException", reason);
    }
}

// ---- Piecewise-linear lookup --------------------------------------------

TEST(LinearInterpolation, InterpolatesOnHalfOpenSegments) {
    // The table has the segments [0, 1) and [1, 3). A query on an inner abscissa belongs to the
    // segment it starts, so 1.0 reports index 1, and 2.0 lies halfway along that segment: 20 * 0.5
    // + 20 = 30.
    const double x[] = {0.0, 1.0, 3.0};
    const double y[] = {10.0, 20.0, 40.0};
    const double xq[] = {0.0, 0.5, 1.0, 2.0, 2.999};
    double yq[5];
    uint64_t idx[5];
    ASSERT_TRUE(linear_interpolation(x, y, 3, xq, yq, idx, 5));
    EXPECT_EQ(std::vector<double>(yq, yq + 5),
              (std::vector<double>{10.0, 15.0, 20.0, 30.0,
                                   (40.0 - 20.0) * ((2.999 - 1.0) / 2.0) + 20.0}));
    EXPECT_EQ(std::vector<uint64_t>(idx, idx + 5), (std::vector<uint64_t>{0, 0, 1, 1, 1}));
}

TEST(LinearInterpolation, StopsAtTheFirstQueryOutsideTheTable) {
    const double x[] = {0.0, 1.0, 3.0};
    const double y[] = {10.0, 20.0, 40.0};
    // The last abscissa, 3.0, counts as outside because the final segment is open at its end too.
    for (double bad : {3.0, 4.0, -0.5, notANumber}) {
        const double xq[] = {0.5, bad, 2.0};
        // The preset values show what was written. The query before the bad one keeps its result,
        // while the valid 2.0 behind it is never answered, so after a false return a caller may
        // use only the results in front of the failure.
        double yq[] = {-1.0, -1.0, -1.0};
        uint64_t idx[] = {9, 9, 9};
        EXPECT_FALSE(linear_interpolation(x, y, 3, xq, yq, idx, 3)) << bad;
        EXPECT_EQ(yq[0], 15.0);
        EXPECT_EQ(idx[0], 0u);
        EXPECT_EQ(yq[1], -1.0) << bad;
        EXPECT_EQ(yq[2], -1.0) << bad;
        EXPECT_EQ(idx[2], 9u) << bad;
    }
    double yq = -1.0;
    uint64_t idx = 9;
    const double q = 0.0;
    EXPECT_FALSE(linear_interpolation(x, y, 1, &q, &yq, &idx, 1)) << "one point has no segment";
    // With no queries there is nothing to fail on, so a well-formed table gives true.
    EXPECT_TRUE(linear_interpolation(x, y, 3, &q, &yq, &idx, 0));
}

TEST(LinearInterpolation, RefusesAbscissaeThatDoNotIncrease) {
    const double y[] = {1.0, 2.0, 3.0, 4.0};
    const double xq[] = {0.5};
    // The query 0.5 would fall in a proper first segment of the first two tables, yet both are
    // refused: the whole table is checked before a query is answered. Equal neighbours are refused
    // as well as falling ones, since a segment of no width would divide by zero.
    for (const std::vector<double>& x :
         {std::vector<double>{0.0, 1.0, 1.0, 2.0}, std::vector<double>{0.0, 2.0, 1.0, 3.0},
          std::vector<double>{0.0, notANumber, 1.0, 3.0}}) {
        double yq = -1.0;
        uint64_t idx = 9;
        EXPECT_FALSE(linear_interpolation(x.data(), y, 4, xq, &yq, &idx, 1));
        EXPECT_EQ(yq, -1.0);
        EXPECT_EQ(idx, 9u);
        // Even with no queries a bad table gives false, unlike the good table in the test above.
        EXPECT_FALSE(linear_interpolation(x.data(), y, 4, xq, &yq, &idx, 0));
    }
}

// ---- Blackbody clipping -------------------------------------------------

namespace {

MatrixRef xyYOf(const std::vector<std::pair<double, double>>& xy) {
    MatrixRef m = Matrix::initWithRows(3, xy.size());
    for (size_t i = 0; i < xy.size(); ++i) {
        m->data()[0][i] = xy[i].first;
        m->data()[1][i] = xy[i].second;
        // Each sample gets its own Y, so a row that is not copied, or a column that lands in the
        // wrong place, shows up.
        m->data()[2][i] = 10.0 + static_cast<double>(i);
    }
    return m;
}

} // namespace

TEST(BlackbodyClipping, MovesSamplesBelowTheLocusOntoIt) {
    MatrixRef input = xyYOf({{0.3127, 0.329}, {0.6, 0.3}, {0.3127, 0.3}, {0.0, 0.0}, {0.2, 0.1}});
    const std::vector<double> before = valuesOf(*input);
    MatrixRef out = blackbodyClipping(input);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->numRows(), 3u);
    ASSERT_EQ(out->numCols(), 5u);
    // The result is a separate matrix, and the caller's samples stay as they were.
    EXPECT_EQ(valuesOf(*input), before);
    double** r = out->data();
    // Above the locus: unchanged.
    EXPECT_EQ(r[0][0], 0.3127);
    EXPECT_EQ(r[1][0], 0.329);
    // Segment 7 is horizontal: straight up.
    EXPECT_EQ(r[0][1], 0.6);
    EXPECT_EQ(r[1][1], 0.415273696);
    // Lands left of segment 2, so re-projected onto segment 1.
    EXPECT_NEAR(r[0][2], 0.30013899378436976, 1e-15);
    EXPECT_NEAR(r[1][2], 0.3105584218799021, 1e-15);
    // On the locus at the origin.
    EXPECT_EQ(r[0][3], 0.0);
    EXPECT_EQ(r[1][3], 0.0);
    // Segment 0 has no segment before it: kept where the first projection lands.
    const double u = (0.2 * 0.267171541 - 0.1 * 0.263669225) /
                     (0.263669225 * 0.263669225 + 0.267171541 * 0.267171541);
    EXPECT_EQ(r[0][4], 0.2 - 0.267171541 * u);
    EXPECT_EQ(r[1][4], 0.1 + 0.263669225 * u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r[2][i], 10.0 + i) << "Y is copied";
    }
}

TEST(BlackbodyClipping, SamplesWithoutALocusSegmentKeepTheirPlaceAnywhereInTheSet) {
    // An x below 0, from 1 up, or NaN has no segment. linear_interpolation gives up at its first
    // such query, so clipping must get past these samples for the ones behind them to be handled.
    // They are mixed in at the start, middle and near the end for that reason.
    const std::vector<std::pair<double, double>> samples = {
        {1.5, 0.2},   {0.6, 0.3}, {notANumber, 0.1}, {0.3127, 0.3},
        {-0.1, -0.2}, {1.0, 0.1}, {0.45, 0.1}};
    MatrixRef out = blackbodyClipping(xyYOf(samples));
    ASSERT_NE(out, nullptr);
    for (size_t i = 0; i < samples.size(); ++i) {
        MatrixRef alone = blackbodyClipping(xyYOf({samples[i]}));
        // NaN fails both comparisons, so that sample is also expected to come back unchanged. For
        // the others, the expected value is what the sample gives when clipped in a set of its
        // own.
        const bool hasSegment = samples[i].first >= 0.0 && samples[i].first < 1.0;
        const double x = hasSegment ? alone->data()[0][0] : samples[i].first;
        const double y = hasSegment ? alone->data()[1][0] : samples[i].second;
        if (std::isnan(x)) {
            EXPECT_TRUE(std::isnan(out->data()[0][i]));
        } else {
            EXPECT_EQ(out->data()[0][i], x) << "sample " << i;
        }
        EXPECT_EQ(out->data()[1][i], y) << "sample " << i;
        EXPECT_EQ(out->data()[2][i], 10.0 + static_cast<double>(i));
    }
    EXPECT_EQ(out->data()[1][1], 0.415273696) << "clipped after an out-of-range sample";
}

// Both cases are reported by a null result, not by an exception, so callers have to check for it.
TEST(BlackbodyClipping, NullOrNarrowInputGivesNoResult) {
    EXPECT_EQ(blackbodyClipping(nullptr), nullptr);
    EXPECT_EQ(blackbodyClipping(Matrix::initWithRows(2, 4)), nullptr);
}

// ---- Geometry -----------------------------------------------------------

TEST(Geometry, CrossProductOfThreeVectors) {
    const double a[] = {1.0, 2.0, 3.0};
    const double b[] = {4.0, 5.0, 6.0};
    double out[3];
    vec_cross(a, b, out);
    // The terms are 2 * 6 - 3 * 5 = -3, 3 * 4 - 1 * 6 = 6 and 1 * 5 - 2 * 4 = -3.
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-3.0, 6.0, -3.0}));
}

// The point where the two full lines meet is written even when the segments miss each other, so
// only the return value tells whether it lies on both. In the two tolerance cases the upright
// segment stops 5e-12 or 2e-11 short of the other one, which places the tolerance between those
// gaps.
TEST(Geometry, SegmentIntersectionWithinWidenedBoxes) {
    struct Case {
        double p1[2], p2[2], q1[2], q2[2];
        bool hit;
        double x, y;
    };
    for (const Case& c : {
             Case{{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 1, 1},       // crossing
             Case{{0, 0}, {1, 1}, {1, 1}, {2, 0}, true, 1, 1},       // meeting at an endpoint
             Case{{0, 0}, {1, 1}, {3, 0}, {4, -1}, false, 1.5, 1.5}, // lines meet beyond both
             Case{{0, 0}, {2, 0}, {1, 1}, {1, 5e-12}, true, 1, 0},   // within the tolerance
             Case{{0, 0}, {2, 0}, {1, 1}, {1, 2e-11}, false, 1, 0},  // beyond it
             Case{{0, 0}, {100, 0}, {45, -60}, {45, 100}, true, 45, 0},
         }) {
        double out[2] = {-1, -1};
        EXPECT_EQ(segment_intersect(c.p1, c.p2, c.q1, c.q2, out), c.hit);
        EXPECT_DOUBLE_EQ(out[0], c.x);
        EXPECT_DOUBLE_EQ(out[1], c.y);
    }
}

// Lines without a single meeting point give false and a NaN point, even when the segments overlap.
// The segment of no length is what a sample at the origin produces in polygon clipping, which is
// why such a sample stays where it is.
TEST(Geometry, ParallelOrDegenerateSegmentsDoNotIntersect) {
    struct Case {
        double p1[2], p2[2], q1[2], q2[2];
    };
    for (const Case& c : {Case{{0, 0}, {1, 1}, {0, 1}, {1, 2}},    // parallel
                          Case{{0, 0}, {1, 1}, {2, 2}, {3, 3}},    // collinear, apart
                          Case{{0, 0}, {2, 2}, {1, 1}, {3, 3}},    // collinear, overlapping
                          Case{{0, 0}, {0, 0}, {1, 0}, {0, 1}}}) { // a point
        double out[2] = {-1, -1};
        EXPECT_FALSE(segment_intersect(c.p1, c.p2, c.q1, c.q2, out));
        EXPECT_TRUE(std::isnan(out[0]));
        EXPECT_TRUE(std::isnan(out[1]));
    }
}

// A true result is no promise of a usable point: with a NaN coordinate the segments count as
// crossing while the point is itself NaN. Polygon clipping depends on this to fail on such
// samples.
TEST(Geometry, NaNCoordinatesCountAsAnIntersection) {
    const double origin[] = {0, 0};
    const double sample[] = {notANumber, 10};
    const double q1[] = {45, -60};
    const double q2[] = {45, 100};
    double out[2];
    EXPECT_TRUE(segment_intersect(origin, sample, q1, q2, out));
    EXPECT_TRUE(std::isnan(out[0]));
}

// ---- Polygon clipping ---------------------------------------------------

TEST(PolygonClipping, MovesOutsideSamplesOntoTheBoundaryTowardsTheOrigin) {
    MatrixRef rectangle = generateAdaptedPolygon(1.0);
    // A sample outside slides along its line to the origin until it meets an edge: (50, 50) stops
    // at (45, 45) and (-70, -100) at half its length, (-35, -50). Samples inside stay put. The
    // square of 1e200 would overflow, so that sample guards against squared lengths in the
    // arithmetic.
    MatrixRef lab = labOf({{100, 0}, {50, 50}, {10, 10}, {0, 0}, {-70, -100}, {1e200, 0}});
    ASSERT_TRUE(polygonClipping(rectangle, lab));
    EXPECT_EQ(valuesOf(*lab), (std::vector<double>{100, 100, 100, 100, 100, 100, //
                                                   45, 45, 10, 0, -35, 45,       //
                                                   0, 45, 10, 0, -50, 0}));
}

TEST(PolygonClipping, ASecondCrossingFailsAtThatSample) {
    MatrixRef rectangle = generateAdaptedPolygon(1.0);
    // The line from (90, 200) to the origin passes through the vertex (45, 100).
    MatrixRef lab = labOf({{100, 0}, {90, 200}, {50, 50}});
    // Two edges share the vertex (45, 100), so the line crosses both and the call fails. Work is
    // not undone: the first sample is already clipped to (45, 0), the failing one keeps its
    // values, and (50, 50) is never reached.
    EXPECT_FALSE(polygonClipping(rectangle, lab));
    EXPECT_EQ(valuesOf(*lab), (std::vector<double>{100, 100, 100, //
                                                   45, 90, 50,    //
                                                   0, 200, 50}));

    // Not-a-number terms make every edge report a crossing.
    for (const auto& sample : {std::pair{notANumber, 10.0}, std::pair{inf, 0.0}}) {
        // Infinity ends up like NaN here, because infinity times zero is NaN.
        MatrixRef odd = labOf({sample});
        EXPECT_FALSE(polygonClipping(rectangle, odd)) << sample.first << ", " << sample.second;
    }
}

TEST(PolygonClipping, AgreesWithSegmentIntersectEdgeByEdge) {
    // Samples on a grid, and on rays through every vertex just short of,
    // at and just beyond it, so that edges far from and close to each ray
    // are both exercised.
    for (double strength : {0.0, 0.3, 0.5, 1.0}) {
        MatrixRef polygon = generateAdaptedPolygon(strength);
        const uint64_t n = polygon->numCols();
        std::vector<std::pair<double, double>> samples;
        for (double a = -60.0; a <= 60.0; a += 1.7) {
            for (double b = -80.0; b <= 120.0; b += 2.3) {
                samples.emplace_back(a, b);
            }
        }
        // Lines through a vertex are where one edge or two may count as crossed, so tiny steps
        // around it test that both ways of counting decide alike.
        for (uint64_t j = 0; j < n; ++j) {
            for (double scale : {0.5, 1.0 - 1e-12, 1.0, 1.0 + 1e-12, 2.0}) {
                samples.emplace_back(polygon->data()[0][j] * scale, polygon->data()[1][j] * scale);
            }
        }
        for (const auto& [a, b] : samples) {
            const double origin[2] = {0.0, 0.0};
            const double sample[2] = {a, b};
            int crossings = 0;
            // Starts as the sample itself, so with no crossing the expected result is an unmoved
            // sample.
            double last[2] = {a, b};
            // n points make n - 1 edges. No edge runs from the last point back to the first, so an
            // outline is closed only if its last point repeats its first.
            for (uint64_t j = 0; j + 1 < n; ++j) {
                const double q1[2] = {polygon->data()[0][j], polygon->data()[1][j]};
                const double q2[2] = {polygon->data()[0][j + 1], polygon->data()[1][j + 1]};
                double out[2];
                if (segment_intersect(origin, sample, q1, q2, out)) {
                    ++crossings;
                    last[0] = out[0];
                    last[1] = out[1];
                }
            }
            MatrixRef lab = labOf({{a, b}});
            ASSERT_EQ(polygonClipping(polygon, lab), crossings < 2) << a << ", " << b;
            if (crossings < 2) {
                // Compared exactly: any shortcut in polygonClipping may skip edges that are not
                // crossed, but must compute the crossing point just as segment_intersect does.
                EXPECT_EQ(lab->data()[1][0], last[0]) << a << ", " << b;
                EXPECT_EQ(lab->data()[2][0], last[1]) << a << ", " << b;
            }
        }
    }
}

// The sample (100, 0) would be moved to (45, 0) by the rectangle, so its unchanged values show
// that nothing was clipped. A missing outline, a missing set and a set with two rows all count as
// success.
TEST(PolygonClipping, NoEdgesOrNoSamplesChangeNothing) {
    MatrixRef lab = labOf({{100, 0}});
    const std::vector<double> before = valuesOf(*lab);
    EXPECT_TRUE(polygonClipping(makeMatrix(2, 1, {5, 5}), lab));
    EXPECT_TRUE(polygonClipping(nullptr, lab));
    EXPECT_EQ(valuesOf(*lab), before);
    EXPECT_TRUE(polygonClipping(generateAdaptedPolygon(1.0), nullptr));
    EXPECT_TRUE(polygonClipping(generateAdaptedPolygon(1.0), Matrix::initWithRows(2, 3)));
}

// ---- Adapting-LUT lookup ------------------------------------------------

namespace {

// A LUT whose every cell differs: value (r·29 + c) / 2000.
MatrixRef rampLUT() {
    MatrixRef lut = Matrix::initWithRows(55, 29);
    for (int i = 0; i < lutSize; ++i) {
        lut->dataBuffer()[i] = i / 2000.0;
    }
    return lut;
}

// Divides the same whole number as rampLUT does, so the two agree to the last bit and exact
// comparison is possible. The largest value is 1594 / 2000 = 0.797.
double rampAt(int r, int c) {
    return (r * 29 + c) / 2000.0;
}

} // namespace

// A sample becomes value * (1 - cell) + offset. Cells of 1 leave just the offset, with a small
// allowance because the blending weights may not add up to exactly 1; cells of 0 leave the sample
// plus the offset, exactly.
TEST(AdaptingLUT, ConstantTablesRemoveAllOrNothing) {
    const std::vector<std::pair<double, double>> samples = {
        {0, 0}, {12.3, -4.5}, {-30, -50}, {40, 85}, {100, -80}};
    MatrixRef ones = labOf(samples);
    applyAdaptingLUT(generateAdaptedLUT(0.0), ones, -1.5, 0.75);
    MatrixRef zeros = labOf(samples);
    applyAdaptingLUT(generateAdaptedLUT(0.9), zeros, -1.5, 0.75);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_NEAR(ones->data()[1][i], -1.5, 1e-13) << i;
        EXPECT_NEAR(ones->data()[2][i], 0.75, 1e-13) << i;
        EXPECT_EQ(zeros->data()[1][i], samples[i].first + -1.5) << i;
        EXPECT_EQ(zeros->data()[2][i], samples[i].second + 0.75) << i;
        EXPECT_EQ(ones->data()[0][i], 100.0);
    }
}

TEST(AdaptingLUT, GridPointsReadOneCellAndOthersBlendFour) {
    // Columns follow a* and rows follow b*, in steps of 2.5 from -30 and -50. So a* = 0 is column
    // 30 / 2.5 = 12, and b* = 2.5 is row 52.5 / 2.5 = 21.
    const double relaxedAt2112 = relaxedLUT_data[21 * 29 + 12];
    MatrixRef lab = labOf({{0, 0}, {0, 2.5}});
    applyAdaptingLUT(generateAdaptedLUT(0.35), lab, 0.5, -0.25);
    EXPECT_EQ(lab->data()[1][0], 0.5) << "the zero cell at the neutral point";
    EXPECT_EQ(lab->data()[2][0], -0.25);
    EXPECT_NEAR(lab->data()[2][1], 2.5 * (1.0 - relaxedAt2112) - 0.25, 1e-15);

    struct Case {
        double a, b, v;
    };
    // For (7, -3) the position is column 14.8 and row 18.8, so both fractions are about 0.8.
    // Blending along the columns first and then between the rows gives a cell of about 0.28, which
    // scales the sample to about (5.04, -2.16).
    const double fc = (7.0 + 30.0) / 2.5 - 14.0;
    const double fr = (-3.0 + 50.0) / 2.5 - 18.0;
    const double top = rampAt(18, 15) * fc + rampAt(18, 14) * (1.0 - fc);
    const double bottom = rampAt(19, 15) * fc + rampAt(19, 14) * (1.0 - fc);
    // The corner samples sit on the last row and column, where there is no next cell to blend
    // with. A position off the grid takes the nearest edge cell, but the sample itself is scaled
    // in full: (100, -80) reads 28 / 2000 = 0.014, so a* becomes 98.6.
    for (const Case& c : {
             Case{-30, -50, rampAt(0, 0)},
             Case{40, 85, rampAt(54, 28)},
             Case{-30 + 2.5 * 7, -50 + 2.5 * 31, rampAt(31, 7)},
             Case{100, -80, rampAt(0, 28)}, // clamped position, unclamped scaling
             Case{-1e308, 1e308, rampAt(54, 0)},
             Case{7.0, -3.0, bottom * fr + top * (1.0 - fr)},
         }) {
        MatrixRef one = labOf({{c.a, c.b}});
        applyAdaptingLUT(rampLUT(), one, 0.0, 0.0);
        EXPECT_EQ(one->data()[1][0], c.a * (1.0 - c.v)) << c.a << ", " << c.b;
        EXPECT_EQ(one->data()[2][0], c.b * (1.0 - c.v)) << c.a << ", " << c.b;
    }
}

// One bad coordinate spoils both outputs of its sample, so (1, inf) loses its finite a* too.
// Infinity is not clamped to the edge as a huge finite value is. The fourth sample shows that the
// neighbours are unaffected.
TEST(AdaptingLUT, NonFiniteSamplesBecomeNaNAlone) {
    MatrixRef lab = labOf({{notANumber, 1}, {1, inf}, {-inf, 0}, {10, 10}});
    applyAdaptingLUT(rampLUT(), lab, 1.0, 1.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(lab->data()[1][i])) << i;
        EXPECT_TRUE(std::isnan(lab->data()[2][i])) << i;
    }
    EXPECT_TRUE(std::isfinite(lab->data()[1][3]));
    EXPECT_TRUE(std::isfinite(lab->data()[2][3]));
}

TEST(AdaptingLUT, WrongShapesAreRefusedBeforeTouchingLab) {
    MatrixRef lab = labOf({{10, 10}});
    const std::vector<double> before = valuesOf(*lab);
    EXPECT_QZL_THROW(applyAdaptingLUT(Matrix::initWithRows(54, 29), lab, 1, 1),
                     "MatrixDimensionException", "adaptLUT.numRows == 55");
    EXPECT_QZL_THROW(applyAdaptingLUT(Matrix::initWithRows(55, 28), lab, 1, 1),
                     "MatrixDimensionException", "adaptLUT.numCols == 29");
    // The swapped shape has the right number of cells, so checking the count alone would not catch
    // it. Rows are checked before columns, hence the reason given, and a null table is refused as
    // one with the wrong number of rows.
    EXPECT_QZL_THROW(applyAdaptingLUT(Matrix::initWithRows(29, 55), lab, 1, 1),
                     "MatrixDimensionException", "adaptLUT.numRows == 55");
    EXPECT_QZL_THROW(applyAdaptingLUT(nullptr, lab, 1, 1), "MatrixDimensionException",
                     "adaptLUT.numRows == 55");
    EXPECT_EQ(valuesOf(*lab), before);
}

TEST(AdaptingLUT, EverySampleIsAdaptedAndNullLabIsNoSamples) {
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i < 40; ++i) {
        // a* runs from -35 to 46.9 and b* from 90 down to -54.3, so the set starts and ends beyond
        // the grid and crosses it in between. Each result must equal the one its sample gets
        // alone.
        samples.emplace_back(-35.0 + 2.1 * i, 90.0 - 3.7 * i);
    }
    MatrixRef all = labOf(samples);
    applyAdaptingLUT(rampLUT(), all, 0.5, -0.5);
    for (size_t i = 0; i < samples.size(); ++i) {
        MatrixRef one = labOf({samples[i]});
        applyAdaptingLUT(rampLUT(), one, 0.5, -0.5);
        EXPECT_EQ(all->data()[1][i], one->data()[1][0]) << i;
        EXPECT_EQ(all->data()[2][i], one->data()[2][0]) << i;
    }
    EXPECT_NO_THROW(applyAdaptingLUT(rampLUT(), nullptr, 1, 1));
    EXPECT_NO_THROW(applyAdaptingLUT(rampLUT(), Matrix::initWithRows(2, 5), 1, 1));
}

// ---- Display white ------------------------------------------------------

namespace {

MatrixRef xyzSamples() {
    // Chromaticities across and beyond the display's gamut, at various Y.
    std::vector<double> x, y, z;
    // X and Z follow from chromaticity and Y: (0.18, 0.12) at Y = 20.8 gives X = 31.2 and Z of
    // about 121.3. Keeping cx + cy below 0.95 keeps Z positive, and cy never gets near zero, by
    // which it divides.
    for (double cx = 0.18; cx < 0.62; cx += 0.04) {
        for (double cy = 0.12; cy < 0.56 && cx + cy < 0.95; cy += 0.04) {
            const double luminance = 10.0 + 90.0 * cy;
            x.push_back(cx / cy * luminance);
            y.push_back(luminance);
            z.push_back((1.0 - cx - cy) / cy * luminance);
        }
    }
    // The number of samples is known only once the loops have ended, so the rows are gathered
    // first and then copied.
    MatrixRef m = Matrix::initWithRows(3, x.size());
    std::copy(x.begin(), x.end(), m->data()[0]);
    std::copy(y.begin(), y.end(), m->data()[1]);
    std::copy(z.begin(), z.end(), m->data()[2]);
    return m;
}

} // namespace

TEST(DisplayWhite, D65GivesTheDisplaysOwnWhite) {
    // Two samples of one colour, at Y = 100 and Y = 1. Both must give the same white with Y = 1,
    // so the input's brightness cancels out.
    MatrixRef xyz = makeMatrix(3, 2, {95.05, 0.9505, 100.0, 1.0, 108.9, 1.089});
    computeDisplayWhite(xyz);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(xyz->data()[0][i], 0.9505, 1e-12);
        EXPECT_NEAR(xyz->data()[1][i], 1.0, 1e-12);
        EXPECT_NEAR(xyz->data()[2][i], 1.089, 1e-12);
    }
}

TEST(DisplayWhite, StrongestChannelIsAtFullDrive) {
    MatrixRef xyz = xyzSamples();
    computeDisplayWhite(xyz);
    MatrixRef toRGB =
        makeMatrix(3, 3, {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505});
    // inverse works in place: before it the matrix takes RGB to XYZ, and after it XYZ to RGB,
    // which recovers the channel values behind each white.
    ASSERT_TRUE(toRGB->inverse());
    MatrixRef rgb = toRGB->dot(*xyz, false, false);
    for (uint64_t i = 0; i < xyz->numCols(); ++i) {
        const double strongest =
            std::max({rgb->data()[0][i], rgb->data()[1][i], rgb->data()[2][i]});
        EXPECT_NEAR(strongest, 1.0, 1e-12) << "sample " << i;
        // The Y row's weights add up to 1, so with no channel above 1 the luminance cannot exceed
        // 1 either.
        EXPECT_LE(xyz->data()[1][i], 1.0 + 1e-12);
    }
}

TEST(DisplayWhite, WrittenOutProductsMatchTheBLASPath) {
    MatrixRef fast = xyzSamples();
    // Copied before the first call, which overwrites its input.
    MatrixRef literal = fast->copy();
    computeDisplayWhite(fast);
    quenzel::reference::displayWhite(*literal);
    const std::vector<double> a = valuesOf(*fast);
    const std::vector<double> b = valuesOf(*literal);
    for (size_t i = 0; i < a.size(); ++i) {
        // The allowance scales with each reference element, so where that is zero the result must
        // be zero as well.
        EXPECT_LE(std::fabs(a[i] - b[i]), 1e-13 * std::fabs(b[i])) << "element " << i;
    }
}

TEST(DisplayWhite, ZeroLuminanceSpoilsOnlyItsOwnSample) {
    // The values are listed row by row, so the middle column is the sample with Y = 0. It comes
    // out as infinity or NaN without an exception, and the columns beside it stay finite.
    MatrixRef xyz = makeMatrix(3, 3, {95.05, 1.0, 95.05, 100.0, 0.0, 100.0, 108.9, 1.0, 108.9});
    computeDisplayWhite(xyz);
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(std::isfinite(xyz->data()[r][1])) << "row " << r;
        EXPECT_TRUE(std::isfinite(xyz->data()[r][0])) << "row " << r;
        EXPECT_TRUE(std::isfinite(xyz->data()[r][2])) << "row " << r;
    }
    EXPECT_NO_THROW(computeDisplayWhite(nullptr));
}
