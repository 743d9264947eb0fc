#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "AdaptationSamples.h"
#include "InstructionSets.h"
#include "TestHelpers.h"
#include "reference/AdaptedXYZ.h"
#include "vectormath/VectorPasses.h"

// ---- Geometry -----------------------------------------------------------

TEST(Geometry, CrossProductOfThreeVectors) {
    const double a[] = {1.0, 2.0, 3.0};
    const double b[] = {4.0, 5.0, 6.0};
    double out[3];
    vec_cross(a, b, out);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-3.0, 6.0, -3.0}));
}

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

class PolygonClipping : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(PolygonClipping);

TEST_P(PolygonClipping, MovesOutsideSamplesOntoTheBoundaryTowardsTheOrigin) {
    MatrixRef rectangle = generateAdaptedPolygon(1.0);
    MatrixRef lab = labOf({{100, 0}, {50, 50}, {10, 10}, {0, 0}, {-70, -100}, {1e200, 0}});
    ASSERT_TRUE(polygonClipping(rectangle, lab));
    EXPECT_EQ(valuesOf(*lab), (std::vector<double>{100, 100, 100, 100, 100, 100, //
                                                   45, 45, 10, 0, -35, 45,       //
                                                   0, 45, 10, 0, -50, 0}));
}

TEST_P(PolygonClipping, ASecondCrossingFailsAtThatSample) {
    MatrixRef rectangle = generateAdaptedPolygon(1.0);
    // The line from (90, 200) to the origin passes through the vertex (45, 100).
    MatrixRef lab = labOf({{100, 0}, {90, 200}, {50, 50}});
    EXPECT_FALSE(polygonClipping(rectangle, lab));
    EXPECT_EQ(valuesOf(*lab), (std::vector<double>{100, 100, 100, //
                                                   45, 90, 50,    //
                                                   0, 200, 50}));

    // Not-a-number terms make every edge report a crossing.
    for (const auto& sample : {std::pair{notANumber, 10.0}, std::pair{inf, 0.0}}) {
        MatrixRef odd = labOf({sample});
        EXPECT_FALSE(polygonClipping(rectangle, odd)) << sample.first << ", " << sample.second;
    }
}

TEST_P(PolygonClipping, AgreesWithSegmentIntersectEdgeByEdge) {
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
        for (uint64_t j = 0; j < n; ++j) {
            for (double scale : {0.5, 1.0 - 1e-12, 1.0, 1.0 + 1e-12, 2.0}) {
                samples.emplace_back(polygon->data()[0][j] * scale, polygon->data()[1][j] * scale);
            }
        }
        for (const auto& [a, b] : samples) {
            MatrixRef expected = labOf({{a, b}});
            const bool clipped = quenzel::reference::polygonClipping(*polygon, *expected);
            MatrixRef lab = labOf({{a, b}});
            ASSERT_EQ(polygonClipping(polygon, lab), clipped) << a << ", " << b;
            if (clipped) {
                EXPECT_EQ(lab->data()[1][0], expected->data()[1][0]) << a << ", " << b;
                EXPECT_EQ(lab->data()[2][0], expected->data()[2][0]) << a << ", " << b;
            }
        }
    }
}

namespace {

// A closed 2 × (vertices + 1) polygon around the origin, its radius going
// from 20 to 35 and back; `far` moves vertex 3 out by that factor.
MatrixRef starPolygon(uint64_t vertices, double far = 1.0) {
    MatrixRef polygon = Matrix::initWithRows(2, vertices + 1);
    for (uint64_t j = 0; j <= vertices; ++j) {
        const double angle = 2.0 * 3.141592653589793 * static_cast<double>(j % vertices) /
                             static_cast<double>(vertices);
        const double radius =
            (20.0 + 15.0 * static_cast<double>(j % 5) / 4.0) * (j % vertices == 3 ? far : 1.0);
        polygon->data()[0][j] = radius * std::cos(angle);
        polygon->data()[1][j] = radius * std::sin(angle);
    }
    return polygon;
}

bool clipsAlone(const Matrix& polygon, std::pair<double, double> sample) {
    MatrixRef lab = labOf({sample});
    return quenzel::reference::polygonClipping(polygon, *lab);
}

bool sameBits(const Matrix& a, const Matrix& b) {
    return a.numCols() == b.numCols() &&
           std::memcmp(a.dataBuffer(), b.dataBuffer(), 3 * a.numCols() * sizeof(double)) == 0;
}

} // namespace

TEST_P(PolygonClipping, ManySamplesAtOnceEndWhereTheReferencePutsEach) {
    // Several blocks of samples in one call, which the clipping tests in
    // groups: in and out of the polygon, on the rays through the vertices,
    // far out and tiny. Against polygons of few edges, of more edges than
    // one pass of the test takes (150), and with a vertex so far out that
    // no edge is ordinary.
    const std::vector<MatrixRef> polygons = {generateAdaptedPolygon(0.0),
                                             generateAdaptedPolygon(0.3),
                                             generateAdaptedPolygon(0.5),
                                             generateAdaptedPolygon(1.0),
                                             starPolygon(150),
                                             starPolygon(17, 1e210)};
    for (size_t p = 0; p < polygons.size(); ++p) {
        const Matrix& polygon = *polygons[p];
        std::vector<std::pair<double, double>> candidates;
        for (double a = -61.0; a <= 61.0; a += 3.1) {
            for (double b = -83.0; b <= 121.0; b += 2.9) {
                candidates.emplace_back(a, b);
            }
        }
        for (uint64_t j = 0; j < polygon.numCols(); ++j) {
            for (double scale : {0.5, 1.0 - 1e-12, 1.0, 1.0 + 1e-12, 2.0, 1e150}) {
                candidates.emplace_back(polygon.data()[0][j] * scale, polygon.data()[1][j] * scale);
            }
        }
        for (const auto& special :
             {std::pair{0.0, 0.0}, std::pair{-0.0, 1e-300}, std::pair{3e200, -1e201},
              std::pair{-1e-320, 5.0}, std::pair{notANumber, 10.0}, std::pair{inf, 0.0}}) {
            candidates.push_back(special);
        }
        // Samples as far out as ordinary ones go, all around: against the
        // far vertex their terms overflow, and the NaN counts as a crossing
        // even of an edge whose box is apart from theirs.
        for (int k = 0; k < 36; ++k) {
            const double angle = 0.1745329251994330 * k;
            candidates.emplace_back(1e99 * std::cos(angle), 1e99 * std::sin(angle));
        }
        // The samples the reference clips alone, and one it refuses.
        std::vector<std::pair<double, double>> clipped;
        std::vector<std::pair<double, double>> refused;
        for (const auto& sample : candidates) {
            (clipsAlone(polygon, sample) ? clipped : refused).push_back(sample);
        }
        ASSERT_GT(clipped.size(), 3 * quenzel::detail::passBlockSize) << p;
        MatrixRef lab = labOf(clipped);
        MatrixRef expected = labOf(clipped);
        ASSERT_TRUE(quenzel::reference::polygonClipping(polygon, *expected)) << p;
        ASSERT_TRUE(polygonClipping(polygons[p], lab)) << p;
        EXPECT_TRUE(sameBits(*lab, *expected)) << p;

        // Each refused sample, in the second block, stops both at itself.
        for (const auto& sample : refused) {
            std::vector<std::pair<double, double>> stopped = clipped;
            stopped.insert(stopped.begin() + quenzel::detail::passBlockSize + 77, sample);
            lab = labOf(stopped);
            expected = labOf(stopped);
            ASSERT_FALSE(quenzel::reference::polygonClipping(polygon, *expected)) << p;
            ASSERT_FALSE(polygonClipping(polygons[p], lab))
                << p << ": " << sample.first << ", " << sample.second;
            EXPECT_TRUE(sameBits(*lab, *expected)) << p;
        }
    }
}

TEST_P(PolygonClipping, NoEdgesOrNoSamplesChangeNothing) {
    MatrixRef lab = labOf({{100, 0}});
    const std::vector<double> before = valuesOf(*lab);
    EXPECT_TRUE(polygonClipping(makeMatrix(2, 1, {5, 5}), lab));
    EXPECT_TRUE(polygonClipping(nullptr, lab));
    EXPECT_EQ(valuesOf(*lab), before);
    EXPECT_TRUE(polygonClipping(generateAdaptedPolygon(1.0), nullptr));
    EXPECT_TRUE(polygonClipping(generateAdaptedPolygon(1.0), Matrix::initWithRows(2, 3)));
}
