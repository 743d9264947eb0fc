// Built against an installed Quenzel: checks that the headers, the library
// and its exported names work together.
#include <quenzel/Quenzel.h>

#include <cmath>
#include <cstdio>
#include <cstring>

int main() {
    const double d65[] = {95.05, 100.0, 108.9};
    MatrixRef lab = QZLUtil_XYZToLab(Matrix::matrixWithPointer(d65, 3, 1));
    if (!lab || std::fabs(lab->data()[0][0] - 100.0) > 1e-9) {
        std::puts("unexpected Lab");
        return 1;
    }
    try {
        QZL_applyTandrilStrength(Matrix::initWithRows(4, 1));
        return 1;
    } catch (const QZLException& e) {
        if (e.name() != "MatrixDimensionException") {
            return 1;
        }
    }
    std::printf("Quenzel %s\n", QZL_getVersionInfo().c_str());
    return std::strncmp(QuenzelVersionString, "@(#)", 4) == 0 ? 0 : 1;
}
