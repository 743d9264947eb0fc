// Assertions shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

// Asserts that `statement` throws QZLException with exactly this name and
// reason.
#define EXPECT_QZL_THROW(statement, expectedName, expectedReason)                                  \
    do {                                                                                           \
        bool quenzelThrew = false;                                                                 \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const QZLException& quenzelException) {                                           \
            quenzelThrew = true;                                                                   \
            EXPECT_EQ(quenzelException.name(), std::string(expectedName));                         \
            EXPECT_EQ(quenzelException.reason(), std::string(expectedReason));                     \
        }                                                                                          \
        EXPECT_TRUE(quenzelThrew) << "expected " << (expectedName) << " from " #statement;         \
    } while (false)

// Asserts that an error record holds the library domain, this code and this
// whole description.
inline void expectQZLError(const QZLError& error, long code, const std::string& description) {
    EXPECT_EQ(error.domain, std::string(QZLBundleIdentifier));
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.description, description);
}

// A rows × cols matrix from row-major values.
inline MatrixRef makeMatrix(uint64_t rows, uint64_t cols, const std::vector<double>& values) {
    EXPECT_EQ(values.size(), rows * cols);
    return Matrix::matrixWithPointer(values.data(), rows, cols);
}

// The row-major values of a matrix.
inline std::vector<double> valuesOf(const Matrix& matrix) {
    return std::vector<double>(matrix.dataBuffer(),
                               matrix.dataBuffer() + matrix.numRows() * matrix.numCols());
}

// Asserts that two matrices have one shape and that every element of
// `actual` is within `tolerance` times the size of `expected`'s.
inline void expectRelativelyNear(const Matrix& actual, const Matrix& expected, double tolerance) {
    ASSERT_EQ(actual.numRows(), expected.numRows());
    ASSERT_EQ(actual.numCols(), expected.numCols());
    for (uint64_t r = 0; r < actual.numRows(); ++r) {
        for (uint64_t i = 0; i < actual.numCols(); ++i) {
            const double a = actual.data()[r][i];
            const double e = expected.data()[r][i];
            EXPECT_LE(std::fabs(a - e), tolerance * std::fabs(e))
                << "(" << r << ", " << i << "): " << a << " vs " << e;
        }
    }
}
