// polygonClipping with fuzzed polygons and Lab sets against the plain
// algorithm of reference/ (segment_intersect, edge by edge): the same result,
// the same moved samples bit for bit (earlier ones moved, later ones
// untouched after a failure), L* and the polygon unchanged.
#include <cmath>

#include "FuzzSupport.h"
#include "reference/AdaptedXYZ.h"

using namespace quenzel::fuzz;

namespace {

// The documented clipping of reference/, for the shapes it takes; the
// others change nothing.
bool plainClipping(const MatrixRef& polygon, const MatrixRef& lab) {
    if (!lab || lab->numRows() < 3 || !polygon || polygon->numRows() < 2 ||
        polygon->numCols() < 2) {
        return true;
    }
    return quenzel::reference::polygonClipping(*polygon, *lab);
}

MatrixRef fuzzedPolygon(FuzzInput& input) {
    const uint8_t kind = input.byte();
    const uint64_t points = input.below(20);
    if (kind < 16 || points == 0) {
        return nullptr;
    }
    const uint64_t rows = kind < 32 ? 1 + input.below(3) : 2;
    MatrixRef polygon = Matrix::initWithRows(rows, points);
    if (kind < 160) {
        // Closed and around the neutral point, as the adaptation's polygons are.
        for (uint64_t j = 0; j < points; ++j) {
            const double angle = 6.283185307179586 * static_cast<double>(j) /
                                 static_cast<double>(points > 1 ? points - 1 : 1);
            const double radius = 20.0 + std::fabs(input.ordinary(100.0));
            polygon->data()[0][j] =
                j + 1 == points ? polygon->data()[0][0] : radius * std::cos(angle);
            if (rows > 1) {
                polygon->data()[1][j] =
                    j + 1 == points ? polygon->data()[1][0] : radius * std::sin(angle);
            }
        }
    } else {
        for (uint64_t i = 0; i < rows * points; ++i) {
            polygon->dataBuffer()[i] =
                input.byte() < 200 ? input.ordinary(128.0) : input.value(128.0);
        }
    }
    return polygon;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const MatrixRef polygon = fuzzedPolygon(input);
    const uint8_t shape = input.byte();
    const uint64_t rows = shape < 232 ? 3 : (shape - 232) % 6;
    const uint64_t n = 1 + input.below(24);
    MatrixRef lab = Matrix::initWithRows(rows, n);
    for (uint64_t i = 0; lab && i < rows * n; ++i) {
        lab->dataBuffer()[i] = input.byte() < 200 ? input.ordinary(200.0) : input.value(200.0);
    }
    const MatrixRef expected = lab ? lab->copy() : nullptr;
    const std::vector<double> polygonBefore = snapshot(polygon);
    const bool plain = plainClipping(polygon, expected);
    bool result = false;
    guarded([&] { result = polygonClipping(polygon, lab); },
            [](const QZLException& e) { fail(__FILE__, __LINE__, "threw %s", e.name().c_str()); });
    FUZZ_CHECK(result == plain, "returned %s, the plain algorithm %s", result ? "true" : "false",
               plain ? "true" : "false");
    FUZZ_CHECK(sameValues(snapshot(lab), snapshot(expected)),
               "the samples differ from the plain algorithm's");
    FUZZ_CHECK(sameValues(snapshot(polygon), polygonBefore), "the polygon was changed");
    return 0;
}
