// The kept columns: values appended in pieces of any size, across the
// chunks' edges, read back as they were given, by index and chunk by chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli/report/ChunkedColumn.h"

using quenzel::cli::ChunkedColumn;

TEST(ChunkedColumn, HoldsWhatWasAppendedInAnyPiecesAcrossChunks) {
    constexpr size_t chunk = ChunkedColumn<double>::kChunk;
    // Pieces that end short of, on and past the chunks' edges, one value at
    // a time among them.
    const std::vector<std::vector<size_t>> cases = {
        {}, {1}, {chunk - 1, 1, 1}, {chunk}, {3, chunk - 3, chunk + 1, 0, 2 * chunk + 5},
    };
    for (const std::vector<size_t>& pieces : cases) {
        ChunkedColumn<double> column;
        std::vector<double> expected;
        for (const size_t n : pieces) {
            std::vector<double> piece(n);
            for (double& v : piece) {
                v = static_cast<double>(expected.size()) * 0.5 - 7.0;
                expected.push_back(v);
            }
            if (n == 1) {
                column.push_back(piece[0]);
            } else {
                column.append(piece.data(), n);
            }
        }
        ASSERT_EQ(column.size(), expected.size());
        EXPECT_EQ(column.empty(), expected.empty());
        for (size_t j = 0; j < expected.size(); ++j) {
            ASSERT_EQ(column[j], expected[j]) << "value " << j;
        }
        std::vector<double> read;
        column.forEachChunk([&](const double* values, size_t count) {
            EXPECT_LE(count, chunk);
            EXPECT_GT(count, 0U);
            read.insert(read.end(), values, values + count);
        });
        EXPECT_EQ(read, expected);
    }
}
