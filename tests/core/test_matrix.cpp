/*
 * Runs the matrix container, its products and its in-place inverse on small cases worked out by
 * hand. Matrices come from makeMatrix with values listed row by row, or zeroed from initWithRows,
 * and valuesOf reads them back in the same order, so one comparison covers values and layout.
 * Refusals take three forms that callers must tell apart: a null result for a shape that cannot
 * exist or a product without rows, an exception with a fixed name and reason for dimensions that
 * do not fit, and a false return with a QZLError for a singular matrix.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>

#include "TestHelpers.h"

namespace {

// Captures stdout while body runs and returns the text. GoogleTest allows one stdout capture at a
// time, so body must not call this helper again.
std::string captureStdout(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(MatrixContainer, ZeroOrUnrepresentableShapesGiveNoMatrix) {
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t rows, cols;
    };
    // The large shapes each wrap 64-bit arithmetic at a different step. For {huge, 2} the element
    // count itself wraps; 2^31 x 2^31 is 2^62 elements, which fits, but at 8 bytes each the size
    // is 2^65; huge / 8 + 1 is 2^61 rows, whose byte size is exactly 2^64 and would wrap to 0.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{0, 0}, Case{huge, 2},
                         Case{1u << 31, 1u << 31}, Case{huge / 8 + 1, 1}}) {
        EXPECT_EQ(Matrix::initWithRows(c.rows, c.cols), nullptr) << c.rows << " x " << c.cols;
    }
    double value = 1.0;
    // A valid pointer does not rescue a zero dimension. In the next call huge * huge wraps to 1,
    // so an unchecked count would look like a single element.
    EXPECT_EQ(Matrix::matrixWithPointer(&value, 0, 1), nullptr);
    EXPECT_EQ(Matrix::matrixWithPointer(nullptr, huge, huge), nullptr);
}

TEST(MatrixContainer, NewMatrixIsZeroWithContiguousRows) {
    MatrixRef one = Matrix::initWithRows(1, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->data()[0][0], 0.0);

    MatrixRef m = Matrix::initWithRows(7, 13);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numRows(), 7u);
    EXPECT_EQ(m->numCols(), 13u);
    // Row pointers must step through one block without padding: with 13 columns, row 2 starts at
    // element 26.
    for (uint64_t i = 0; i < m->numRows(); ++i) {
        EXPECT_EQ(m->data()[i], m->dataBuffer() + i * m->numCols());
    }
    for (double v : valuesOf(*m)) {
        EXPECT_EQ(v, 0.0);
    }
}

TEST(MatrixContainer, PointerAndCopyOwnTheirStorage) {
    std::vector<double> source = {1, 2, 3, 4, 5, 6};
    MatrixRef m = makeMatrix(2, 3, source);
    source[0] = 99;
    EXPECT_EQ(m->data()[0][0], 1.0);

    MatrixRef c = m->copy();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(valuesOf(*c), valuesOf(*m));
    // The copy needs row pointers into its own buffer; a row table taken over as it is would still
    // point into m.
    EXPECT_EQ(c->data()[1], c->dataBuffer() + 3);
    // Each side is written in a cell the other side then reads, so storage shared in either
    // direction would show.
    c->data()[1][2] = -1;
    m->data()[0][1] = -2;
    EXPECT_EQ(m->data()[1][2], 6.0);
    EXPECT_EQ(c->data()[0][1], 2.0);
}

TEST(MatrixContainer, TransposeSwapsShapeAndTwiceRestores) {
    // A single row keeps its value order when transposed, so here only the swapped counts prove
    // the change; the 2 x 3 case below proves the reordering.
    MatrixRef row = makeMatrix(1, 4, {1, 2, 3, 4});
    MatrixRef column = row->transpose();
    ASSERT_EQ(column->numRows(), 4u);
    ASSERT_EQ(column->numCols(), 1u);
    EXPECT_EQ(valuesOf(*column), (std::vector<double>{1, 2, 3, 4}));

    MatrixRef m = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    MatrixRef t = m->transpose();
    EXPECT_EQ(valuesOf(*t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(valuesOf(*t->transpose()), valuesOf(*m));
}

TEST(MatrixContainer, SumSquaredColumns) {
    // Squares are summed down each column: 1 + 9 = 10 and 4 + 16 = 20. With a single row the
    // result is the plain squares, signs gone.
    EXPECT_EQ(valuesOf(*makeMatrix(2, 2, {1, 2, 3, 4})->sumSquaredCol()),
              (std::vector<double>{10, 20}));
    EXPECT_EQ(valuesOf(*makeMatrix(1, 3, {-1, 2, -3})->sumSquaredCol()),
              (std::vector<double>{1, 4, 9}));
}

TEST(MatrixContainer, PrintFormats) {
    MatrixRef m = makeMatrix(2, 2, {1, 2, 3, 4});
    // Each value is followed by three spaces, the last of a row included, and the matrix ends with
    // a blank line.
    EXPECT_EQ(captureStdout([&] { m->print(); }),
              "[[1.000000   2.000000   ]\n[3.000000   4.000000   ]\n]\n\n");
    MatrixRef shape = Matrix::initWithRows(3, 81);
    EXPECT_EQ(captureStdout([&] { shape->printShape(); }), "[3, 81]\n");
}

TEST(MatrixProduct, ShapesWithAndWithoutTransposes) {
    struct Case {
        uint64_t lr, lc, rr, rc;
        bool lt, rt;
    };
    // After the flags are applied, each case multiplies 2 x 3 by 3 x 4. Ignoring a flag would
    // leave inner counts that differ, such as 3 against 4 in the second case.
    for (const Case c : {Case{2, 3, 3, 4, false, false}, Case{2, 3, 4, 3, false, true},
                         Case{3, 2, 3, 4, true, false}}) {
        MatrixRef a = Matrix::initWithRows(c.lr, c.lc);
        MatrixRef b = Matrix::initWithRows(c.rr, c.rc);
        MatrixRef p = a->dot(*b, c.lt, c.rt);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->numRows(), 2u);
        EXPECT_EQ(p->numCols(), 4u);
    }
}

TEST(MatrixProduct, Values) {
    MatrixRef a = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    MatrixRef b = makeMatrix(3, 2, {7, 8, 9, 10, 11, 12});
    // The first entry is 1*7 + 2*9 + 3*11 = 58. The product after it uses the same matrix on both
    // sides, which is allowed as long as the result goes elsewhere.
    EXPECT_EQ(valuesOf(*a->dot(*b, false, false)), (std::vector<double>{58, 64, 139, 154}));
    // aᵀ × a
    EXPECT_EQ(valuesOf(*a->dot(*a, true, false)),
              (std::vector<double>{17, 22, 27, 22, 29, 36, 27, 36, 45}));
    // Outer product of two rows, as the weights use it.
    MatrixRef u = makeMatrix(1, 2, {2, 3});
    MatrixRef v = makeMatrix(1, 3, {1, 10, 100});
    // Transposing u makes it 2 x 1, so the inner count is 1 and each entry is a single product,
    // such as 3 * 100 = 300.
    EXPECT_EQ(valuesOf(*u->dot(*v, true, false)), (std::vector<double>{2, 20, 200, 3, 30, 300}));
}

TEST(MatrixProduct, AlignmentErrorNamesBothCounts) {
    MatrixRef a = Matrix::initWithRows(2, 3);
    MatrixRef b = Matrix::initWithRows(2, 3);
    EXPECT_QZL_THROW(a->dot(*b, false, false), "MatrixAlignmentException",
                     "Lefthand number of columns and righthand number of rows should match, but "
                     "are 3 and 2 respectively");
}

TEST(MatrixProduct, RangeChecksInOrder) {
    MatrixRef a = makeMatrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    MatrixRef b = makeMatrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    // An IndexRange is a location and a length. On three rows {1, 3} ends at 4 and exceeds, while
    // {2, huge} wraps to 1 and would pass a check that only compares the sum.
    const IndexRange full{0, 3};
    const IndexRange over{1, 3};
    const IndexRange wraps{2, huge};
    // Exactly at the dimension passes.
    EXPECT_NE(a->dot(*b, {1, 2}, {1, 2}, false, {0, 2}, {1, 2}, false), nullptr);

    const char* leftRows = "Lefthand row range exceeds Matrix dimensions.";
    const char* leftCols = "Lefthand column range exceeds Matrix dimensions.";
    const char* rightRows = "Righthand row range exceeds Matrix dimensions.";
    const char* rightCols = "Righthand column range exceeds Matrix dimensions.";
    // Each of these calls makes one more range valid, which fixes the order of the checks: left
    // rows, left columns, right rows, right columns.
    EXPECT_QZL_THROW(a->dot(*b, over, over, false, over, over, false), "RowBoundsException",
                     leftRows);
    EXPECT_QZL_THROW(a->dot(*b, full, over, false, over, over, false), "ColBoundsException",
                     leftCols);
    EXPECT_QZL_THROW(a->dot(*b, full, full, false, over, over, false), "RowBoundsException",
                     rightRows);
    EXPECT_QZL_THROW(a->dot(*b, full, full, false, full, over, false), "ColBoundsException",
                     rightCols);
    // A location + length that wraps around 64 bits still exceeds.
    MatrixRef target = Matrix::initWithRows(3, 3);
    // With the left side transposed, its row range is the inner dimension, so huge against 3 would
    // fail alignment too. The bounds error must come first.
    EXPECT_QZL_THROW(a->dotPreallocated(*b, *target, wraps, full, true, full, full, false),
                     "RowBoundsException", leftRows);
}

TEST(MatrixProduct, EmptyRangesAndInnerZero) {
    MatrixRef a = makeMatrix(2, 2, {1, 2, 3, 4});
    // No result rows: no matrix, and no range is even checked.
    EXPECT_EQ(a->dot(*a, {0, 0}, {0, 9}, false, {0, 9}, {0, 9}, false), nullptr);
    // K = 0 gives a block of zeros.
    MatrixRef p = a->dot(*a, {0, 2}, {0, 0}, false, {0, 0}, {0, 2}, false);
    ASSERT_NE(p, nullptr);
    // With no inner terms each entry is an empty sum, so the block must be set to 0 rather than
    // left unwritten.
    EXPECT_EQ(valuesOf(*p), (std::vector<double>{0, 0, 0, 0}));
}

TEST(MatrixProduct, PreallocatedWritesOnlyTheTopLeftBlock) {
    MatrixRef a = makeMatrix(2, 2, {1, 2, 3, 4});
    MatrixRef target = makeMatrix(3, 3, {9, 9, 9, 9, 9, 9, 9, 9, 9});
    a->dotPreallocated(*a, *target, false, false);
    // The product 7, 10, 15, 22 lands in the top-left corner using the target's row width of 3;
    // the remaining nines must survive.
    EXPECT_EQ(valuesOf(*target), (std::vector<double>{7, 10, 9, 15, 22, 9, 9, 9, 9}));
}

TEST(MatrixProduct, PreallocatedRefusesSmallOrAliasedTarget) {
    MatrixRef a = makeMatrix(2, 2, {1, 2, 3, 4});
    MatrixRef shortTarget = Matrix::initWithRows(1, 2);
    MatrixRef narrowTarget = Matrix::initWithRows(2, 1);
    EXPECT_QZL_THROW(a->dotPreallocated(*a, *shortTarget, false, false), "RowBoundsException",
                     "Destination matrix has 1 rows, fewer than the 2 rows of the product.");
    EXPECT_QZL_THROW(a->dotPreallocated(*a, *narrowTarget, false, false), "ColBoundsException",
                     "Destination matrix has 1 columns, fewer than the 2 columns of the product.");
    // Here a is large enough to hold the result, so only the aliasing check can refuse it. The
    // values compared below show that nothing was written first.
    EXPECT_QZL_THROW(a->dotPreallocated(*a, *a, false, false), "MatrixDimensionException",
                     "Destination matrix must not be an operand of the product.");
    EXPECT_EQ(valuesOf(*a), (std::vector<double>{1, 2, 3, 4}));
}

TEST(MatrixInverse, InvertsInPlace) {
    MatrixRef m = makeMatrix(2, 2, {4, 7, 2, 6});
    QZLError error;
    ASSERT_TRUE(m->inverse(&error));
    // The determinant is 4*6 - 7*2 = 10, so the inverse is {6, -7, -2, 4} / 10. Tenths are not
    // exact in binary, hence the tolerance.
    const std::vector<double> expected = {0.6, -0.7, -0.2, 0.4};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(m->dataBuffer()[i], expected[i], 1e-15);
    }
    MatrixRef one = makeMatrix(1, 1, {4});
    ASSERT_TRUE(one->inverse());
    EXPECT_EQ(one->data()[0][0], 0.25);
}

TEST(MatrixInverse, SingularReportsTheZeroPivot) {
    MatrixRef m = makeMatrix(2, 2, {1, 2, 2, 4});
    QZLError error;
    EXPECT_FALSE(m->inverse(&error));
    // Elimination leaves a zero in the second pivot, and dgetrf counts pivots from one, hence code
    // 2.
    expectQZLError(error, QZLErrorLUFactorization, "lapack failed dgetrf_ with error code 2");
    // A fresh matrix is used because dgetrf factors in place, so the values in m cannot be relied
    // on after a failure.
    MatrixRef again = makeMatrix(2, 2, {1, 2, 2, 4});
    EXPECT_FALSE(again->inverse());
}

TEST(MatrixInverse, NonSquareThrows) {
    MatrixRef m = Matrix::initWithRows(2, 3);
    QZLError error;
    // A wrong shape throws whether or not an error object is passed; QZLError is kept for failures
    // that depend on the values.
    EXPECT_QZL_THROW(m->inverse(&error), "MatrixDimensionException",
                     "Matrix must be square to be invertible, but is [2, 3].");
    EXPECT_QZL_THROW(m->inverse(), "MatrixDimensionException",
                     "Matrix must be square to be invertible, but is [2, 3].");
}
