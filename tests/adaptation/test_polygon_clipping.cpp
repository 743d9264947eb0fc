#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AdaptationSamples.h"
#include "InstructionSets.h"
#include "TestHelpers.h"
#include "reference/AdaptedXYZ.h"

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

TEST_P(PolygonClipping, NoEdgesOrNoSamplesChangeNothing) {
    MatrixRef lab = labOf({{100, 0}});
    const std::vector<double> before = valuesOf(*lab);
    EXPECT_TRUE(polygonClipping(makeMatrix(2, 1, {5, 5}), lab));
    EXPECT_TRUE(polygonClipping(nullptr, lab));
    EXPECT_EQ(valuesOf(*lab), before);
    EXPECT_TRUE(polygonClipping(generateAdaptedPolygon(1.0), nullptr));
    EXPECT_TRUE(polygonClipping(generateAdaptedPolygon(1.0), Matrix::initWithRows(2, 3)));
}
