// Delta E plus of two measurements of the same ambient, from C++.
#include <quenzel/Quenzel.h>

#include <cstdio>

int main() {
    // Samples are columns: X, Y, Z of two measurements each.
    const double reference[] = {95.05, 100.0,  // X
                                100.0, 100.0,  // Y
                                108.9, 100.0}; // Z
    const double test[] = {100.0, 98.0, 100.0, 100.0, 100.0, 104.0};
    const double lux[] = {40.0, 20.0};

    MatrixRef result =
        QZL_deltaEPlus(Matrix::matrixWithPointer(reference, 3, 2),
                       Matrix::matrixWithPointer(test, 3, 2), Matrix::matrixWithPointer(lux, 1, 2));
    for (uint64_t j = 0; j < result->numCols(); ++j) {
        std::printf("sample %lu: delta E plus %.4f\n", static_cast<unsigned long>(j),
                    result->data()[0][j]);
    }
    return 0;
}
