// Matrix::matrixWithCSV against the model of its dialect, for every input
// with each small skip count, the skip counts at the end of the text, and
// both orientations: the same matrix bit for bit, or the same exception,
// error record or absence of a matrix.
#include <algorithm>
#include <set>
#include <string>

#include "CsvModel.h"
#include "FuzzSupport.h"

using namespace quenzel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string& path = MemoryFile::instance().hold(data, size);
    const CsvText text(content);

    uint64_t pieces = 1;
    uint64_t widest = 1;
    uint64_t fields = 1;
    for (char c : content) {
        if (c == '\r' || c == '\n') {
            ++pieces;
            fields = 1;
        } else if (c == ',') {
            widest = std::max(widest, ++fields);
        }
    }
    const std::set<uint64_t> skipRows = {0, 1, 2, pieces - 1, pieces};
    const std::set<uint64_t> skipCols = {0, 1, 2, widest - 1};
    for (uint64_t rows : skipRows) {
        for (uint64_t cols : skipCols) {
            for (bool transpose : {false, true}) {
                MatrixRef matrix;
                expectSameOutcome(csvModel(text, path, rows, cols, transpose),
                                  csvRead(path, rows, cols, transpose, matrix), "matrixWithCSV");
                if (matrix) {
                    for (uint64_t i = 0; i < matrix->numRows(); ++i) {
                        FUZZ_CHECK(matrix->data()[i] ==
                                       matrix->dataBuffer() + i * matrix->numCols(),
                                   "row %lu does not start where the layout says",
                                   static_cast<unsigned long>(i));
                    }
                }
            }
        }
    }
    return 0;
}
