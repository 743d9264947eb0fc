/*
 * Checks the constant tables themselves: the two lookup tables, the three polygons and the locus.
 * The lookup-table tests mostly loop over lutFacts(), which pairs each table with its fixed rows,
 * maximum, decimal grid and zero cells. Together they pin the fixed rows exactly and bound the
 * rows in between by range, by neighbouring fixed rows and by step size. An edit to a table
 * therefore has to keep the matching facts here in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "TestHelpers.h"

namespace {

// The tables are stored row by row, 55 * 29 = 1595 cells, and every index below relies on that.
constexpr int rows = 55;
constexpr int cols = 29;

using FixedRows = std::map<int, std::vector<double>>;

// The tuned rows that the rest of each table is filled in from.
const FixedRows relaxedFixed = {
    {0, {0.66671847,  0.664437557, 0.662239044, 0.660147667, 0.658189691, 0.656392058,
         0.654781287, 0.653382155, 0.652216232, 0.6513004,   0.650645494, 0.650255238,
         0.650125613, 0.650244773, 0.650593532, 0.651146399, 0.651873027, 0.65273993,
         0.653712273, 0.65475556,  0.655837082, 0.656927036, 0.657999282, 0.659031751,
         0.660006547, 0.660909803, 0.661731374, 0.662464417, 0.663104919}},
    {20, {0.307954253, 0.273000162, 0.236864007, 0.199851766, 0.161326527, 0.122802836,
          0.093932605, 0.065486247, 0.03750382,  0.025466351, 0.014374192, 0.00394147,
          0.0,         0.071163381, 0.119013297, 0.186050321, 0.260511069, 0.336724839,
          0.415414471, 0.493636233, 0.564895584, 0.620058495, 0.655855469, 0.678264783,
          0.686428955, 0.686464529, 0.685444325, 0.684425804, 0.68340908}},
    {54, {0.774873698, 0.767212233, 0.757107152, 0.746962883, 0.737104865, 0.727930053,
          0.718487196, 0.709457241, 0.700972394, 0.692119403, 0.684176625, 0.676683462,
          0.669223436, 0.663408964, 0.658294181, 0.65450355,  0.652403136, 0.65144541,
          0.65341537,  0.656701921, 0.661040206, 0.669719917, 0.679023347, 0.688944846,
          0.702802591, 0.717191599, 0.731866396, 0.747498251, 0.761836715}},
};

// Uses the same row numbers as relaxedFixed. The column test looks up rows 0, 20 and 54 in both
// maps with at(), which throws if a row is missing.
const FixedRows aggressiveFixed = {
    {0, {0.3,   0.292, 0.285, 0.278, 0.271, 0.264, 0.258, 0.251, 0.246, 0.242,
         0.237, 0.233, 0.23,  0.227, 0.224, 0.222, 0.22,  0.219, 0.218, 0.219,
         0.22,  0.221, 0.223, 0.227, 0.23,  0.234, 0.238, 0.243, 0.248}},
    {20, {0.12,  0.107, 0.093, 0.079, 0.065, 0.05,  0.038, 0.026, 0.012, 0.008,
          0.005, 0.003, 0.0,   0.0,   0.002, 0.008, 0.018, 0.031, 0.047, 0.067,
          0.087, 0.106, 0.123, 0.141, 0.158, 0.173, 0.188, 0.202, 0.217}},
    {54, {0.335, 0.327, 0.316, 0.305, 0.294, 0.283, 0.272, 0.261, 0.252, 0.242,
          0.234, 0.227, 0.219, 0.214, 0.211, 0.208, 0.207, 0.207, 0.21,  0.214,
          0.218, 0.225, 0.232, 0.24,  0.251, 0.262, 0.273, 0.284, 0.297}},
};

// The fixed rows are held by reference, so the map must outlive the facts; the namespace-scope
// constants above do.
struct LutFacts {
    const char* name;
    const double* table;
    const FixedRows& fixed;
    double maximum;
    const char* grid; // printf format of the value's finest decimal
    // Listed by row and then by column, because the test compares this list with one gathered in
    // that scan order.
    std::vector<std::pair<int, int>> zeros;
};

const std::vector<LutFacts>& lutFacts() {
    static const std::vector<LutFacts> facts = {
        {"relaxed", relaxedLUT_data, relaxedFixed, 0.774873698, "%.9f", {{20, 12}}},
        {"aggressive",
         aggressiveLUT_data,
         aggressiveFixed,
         0.335,
         "%.3f",
         {{19, 12}, {19, 13}, {20, 12}, {20, 13}}},
    };
    return facts;
}

// Cell (20, 12) is element 20 * 29 + 12 = 592. Nothing checks r or c.
double at(const double* table, int r, int c) {
    return table[r * cols + c];
}

// Prints the value at the grid's precision and reads it back, so only the double nearest to a grid
// decimal passes. With "%.3f", 0.1 + 0.2 prints as 0.300 and reads back as 0.3, a different
// double, and is refused.
bool onGrid(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return std::strtod(text, nullptr) == value;
}

} // namespace

TEST(TandrilTables, LUTsHoldTheirFixedRows) {
    for (const LutFacts& lut : lutFacts()) {
        for (const auto& [r, values] : lut.fixed) {
            for (int c = 0; c < cols; ++c) {
                // Exact equality works because both sides are meant to come from the same decimal
                // literal. Each fixed row must hold 29 values, since values[c] is not
                // bounds-checked.
                EXPECT_EQ(at(lut.table, r, c), values[c])
                    << lut.name << " (" << r << ", " << c << ")";
            }
        }
    }
}

TEST(TandrilTables, LUTValuesLieInRangeOnTheirDecimalGrid) {
    for (const LutFacts& lut : lutFacts()) {
        for (int i = 0; i < rows * cols; ++i) {
            const double v = lut.table[i];
            EXPECT_TRUE(v >= 0.0 && v <= lut.maximum) << lut.name << " [" << i << "] = " << v;
            EXPECT_TRUE(onGrid(v, lut.grid)) << lut.name << " [" << i << "] = " << v;
        }
    }
}

// Compares complete lists of positions, so an extra zero fails just as a missing one does, and the
// maximum may occur in cell (54, 0) alone.
TEST(TandrilTables, LUTZerosAndMaximumAreWhereStated) {
    for (const LutFacts& lut : lutFacts()) {
        std::vector<std::pair<int, int>> zeros;
        std::vector<std::pair<int, int>> maxima;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                if (at(lut.table, r, c) == 0.0) {
                    zeros.emplace_back(r, c);
                }
                if (at(lut.table, r, c) == lut.maximum) {
                    maxima.emplace_back(r, c);
                }
            }
        }
        EXPECT_EQ(zeros, lut.zeros) << lut.name;
        EXPECT_EQ(maxima, (std::vector<std::pair<int, int>>{{54, 0}})) << lut.name;
    }
}

TEST(TandrilTables, RelaxedRemovesAtLeastAsMuchAsAggressive) {
    for (int i = 0; i < rows * cols; ++i) {
        // Compares cell by cell and allows equality, which cell (20, 12) needs because both tables
        // are zero there.
        EXPECT_GE(relaxedLUT_data[i], aggressiveLUT_data[i]) << "cell " << i;
    }
}

// Rows between two fixed rows may not overshoot them. In column 0 of the relaxed table, rows 1 to
// 19 must lie between about 0.308 and 0.667. This bounds the values but does not ask them to rise
// or fall steadily.
TEST(TandrilTables, LUTColumnsStayBetweenTheirFixedRows) {
    for (const LutFacts& lut : lutFacts()) {
        for (const auto& [first, last] : {std::pair{0, 20}, std::pair{20, 54}}) {
            for (int c = 0; c < cols; ++c) {
                const double a = lut.fixed.at(first)[c];
                const double b = lut.fixed.at(last)[c];
                for (int r = first + 1; r < last; ++r) {
                    const double v = at(lut.table, r, c);
                    EXPECT_TRUE(v >= std::min(a, b) && v <= std::max(a, b))
                        << lut.name << " (" << r << ", " << c << ") = " << v;
                }
            }
        }
    }
}

TEST(TandrilTables, LUTStepsAreNoLargerThanInTheFixedRows) {
    for (const LutFacts& lut : lutFacts()) {
        double limit = 0.0;
        for (const auto& [r, values] : lut.fixed) {
            for (int c = 0; c + 1 < cols; ++c) {
                limit = std::max(limit, std::fabs(values[c + 1] - values[c]));
            }
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                if (c + 1 < cols) {
                    EXPECT_LE(std::fabs(at(lut.table, r, c + 1) - at(lut.table, r, c)), limit)
                        << lut.name << " across at (" << r << ", " << c << ")";
                }
                if (r + 1 < rows) {
                    EXPECT_LE(std::fabs(at(lut.table, r + 1, c) - at(lut.table, r, c)), limit)
                        << lut.name << " down at (" << r << ", " << c << ")";
                }
            }
        }
    }
}

namespace {

// Even-odd test of a closed polygon of (a*, b*) pairs.
bool containsOrigin(const double* coords, int points) {
    bool inside = false;
    // The first point is repeated as the last, so n points make n - 1 edges and no wrap-around is
    // needed.
    for (int j = 0; j + 1 < points; ++j) {
        const double a1 = coords[2 * j], b1 = coords[2 * j + 1];
        const double a2 = coords[2 * j + 2], b2 = coords[2 * j + 3];
        // Follows a ray from the origin along positive a* and flips the answer at each edge it
        // crosses. Edges whose ends lie on the same side of b* = 0 are skipped, which also keeps
        // b2 - b1 from being zero. For the strong rectangle, the edge at a* = -35 does not count
        // and the one at 45 does: one flip, so the origin is inside.
        if ((b1 > 0.0) != (b2 > 0.0) && a1 + (0.0 - b1) * (a2 - a1) / (b2 - b1) > 0.0) {
            inside = !inside;
        }
    }
    return inside;
}

} // namespace

TEST(TandrilTables, PolygonsAreClosedAroundTheNeutralPoint) {
    const std::vector<double> rectangle = {-35, -60, -35, 100, 45, 100, 45, -60, -35, -60};
    EXPECT_EQ(std::vector<double>(poly_strong_coords, poly_strong_coords + 10), rectangle);

    struct Polygon {
        const char* name;
        const double* coords;
        int points;
    };
    for (const Polygon& p :
         {Polygon{"strong", poly_strong_coords, 5}, Polygon{"old", poly_old_coords, 18},
          Polygon{"weak", poly_weak_coords, 18}}) {
        // The last pair starts at 2 * points - 2, which is index 8 for the 5-point rectangle.
        // containsOrigin depends on this closure.
        EXPECT_EQ(p.coords[0], p.coords[2 * p.points - 2]) << p.name;
        EXPECT_EQ(p.coords[1], p.coords[2 * p.points - 1]) << p.name;
        EXPECT_TRUE(containsOrigin(p.coords, p.points)) << p.name;
    }
    // Two spot values each, from the start and the end of the outline.
    EXPECT_EQ(poly_old_coords[2], 7.006829739);
    // Even indices hold a* and odd ones b*, so 33 is the b* of point 16.
    EXPECT_EQ(poly_old_coords[33], 46.2);
    EXPECT_EQ(poly_weak_coords[3], 64.85028947184);
    EXPECT_EQ(poly_weak_coords[30], 29.452212048688);
}

// The outline starts and ends at (0, 0). Its next-to-last point runs level to x = 1.0 at the y of
// the point before it.
TEST(TandrilTables, LocusHoldsItsPoints) {
    const std::vector<double> x = {0.0,    0.263669225, 0.3032,      0.3427, 0.3822,
                                   0.4218, 0.4613,      0.500799141, 1.0,    0.0};
    const std::vector<double> y = {0.0,    0.267171541, 0.3142,      0.3503,      0.3785,
                                   0.3989, 0.4116,      0.415273696, 0.415273696, 0.0};
    EXPECT_EQ(std::vector<double>(bb_x, bb_x + 10), x);
    EXPECT_EQ(std::vector<double>(bb_y, bb_y + 10), y);
}
