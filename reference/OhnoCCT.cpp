/*
 * Converts between temperature and chromaticity using a locus summed from the observer file. The
 * constructor must load the observer arrays before it fills the table, because planckian reads
 * them. cctDuv then searches that table for the nearest point and refines between its two
 * neighbours, while offLocusXYZ goes the other way and bypasses the table by calling planckian
 * directly.
 */
#include "reference/OhnoCCT.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace quenzel::reference {

OhnoCCT::OhnoCCT(const std::string& cmfPath, double c2) : c2_(c2) {
    std::ifstream file(cmfPath);
    if (!file) {
        throw std::runtime_error("cannot read " + cmfPath);
    }
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        double w, x, y, z;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &w, &x, &y, &z) == 4) {
            nm_.push_back(w);
            xBar_.push_back(x);
            yBar_.push_back(y);
            zBar_.push_back(z);
        }
    }
    // The table overshoots both ends, from about 980 K to about 102200 K, so that samples near
    // 1000 K or 100000 K still have a neighbour on each side.
    for (int i = -2; i <= 465; ++i) {
        const double T = 1000.0 * std::pow(1.01, i);
        const UV p = planckian(T);
        table_.push_back({T, p.u, p.v});
    }
}

UV OhnoCCT::planckian(double kelvin) const {
    double X = 0, Y = 0, Z = 0;
    for (size_t k = 0; k < nm_.size(); ++k) {
        const double lambda = nm_[k] * 1e-9;
        // Constant factors of the spectrum and an even wavelength step are left out, since they
        // cancel in the u and v ratios.
        const double M = 1.0 / (std::pow(lambda, 5) * (std::exp(c2_ / (lambda * kelvin)) - 1.0));
        X += M * xBar_[k];
        Y += M * yBar_[k];
        Z += M * zBar_[k];
    }
    const double d = X + 15 * Y + 3 * Z;
    return {4 * X / d, 6 * Y / d};
}

std::vector<double> OhnoCCT::offLocusXYZ(double kelvin, double duv) const {
    const UV below = planckian(kelvin * (1 - 1e-6));
    const UV above = planckian(kelvin * (1 + 1e-6));
    const UV at = planckian(kelvin);
    const double du = above.u - below.u;
    const double dv = above.v - below.v;
    const double length = std::hypot(du, dv);
    // The locus runs towards smaller u as T grows; this normal points to
    // larger v.
    const double u = at.u + duv * dv / length;
    const double v = at.v - duv * du / length;
    // For example, u = 0.2 and v = 0.3 make the divisor 2, so x = y = 0.3 and XYZ is (1, 1,
    // 1.333).
    const double x = 3 * u / (2 * u - 8 * v + 4);
    const double y = 2 * v / (2 * u - 8 * v + 4);
    return {x / y, 1.0, (1 - x - y) / y};
}

void OhnoCCT::cctDuv(double X, double Y, double Z, double& cct, double& duv) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    cct = nan;
    duv = nan;
    const double d = X + 15 * Y + 3 * Z;
    // Written as !(d > 0) so that a NaN sum is rejected too; both outputs then stay NaN.
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z) || !(d > 0)) {
        return;
    }
    const double u = 4 * X / d;
    const double v = 6 * Y / d;
    size_t m = 0;
    double best = std::hypot(u - table_[0].u, v - table_[0].v);
    for (size_t j = 1; j < table_.size(); ++j) {
        const double dj = std::hypot(u - table_[j].u, v - table_[j].v);
        if (dj < best) {
            best = dj;
            m = j;
        }
    }
    if (m == 0 || m == table_.size() - 1) {
        return;
    }
    const Point& p = table_[m - 1];
    const Point& q = table_[m];
    const Point& r = table_[m + 1];
    const double dp = std::hypot(u - p.u, v - p.v);
    const double dq = std::hypot(u - q.u, v - q.v);
    const double dr = std::hypot(u - r.u, v - r.v);

    const double l = std::hypot(r.u - p.u, r.v - p.v);
    // Foot of the perpendicular on the chord from p to r, measured from p: distances 3 and 4 with
    // l = 5 give x = 1.8 and a height of 2.4.
    const double x = (dp * dp - dr * dr + l * l) / (2 * l);
    const double vTx = p.v + (r.v - p.v) * x / l;
    const double sign = v < vTx ? -1.0 : 1.0;
    double T = p.T + (r.T - p.T) * x / l;
    double D = sign * std::sqrt(std::fmax(dp * dp - x * x, 0.0));
    // Farther from the locus, a parabola through the three distances over T replaces the triangle,
    // and its vertex gives the temperature. Close to the locus the distance has a sharp V shape
    // that a parabola fits badly.
    if (std::fabs(D) >= 0.002) {
        const double Xp = (r.T - q.T) * (p.T - r.T) * (q.T - p.T);
        const double a = (p.T * (dr - dq) + q.T * (dp - dr) + r.T * (dq - dp)) / Xp;
        const double b =
            -(p.T * p.T * (dr - dq) + q.T * q.T * (dp - dr) + r.T * r.T * (dq - dp)) / Xp;
        const double c = -(dp * (r.T - q.T) * q.T * r.T + dq * (p.T - r.T) * p.T * r.T +
                           dr * (q.T - p.T) * p.T * q.T) /
                         Xp;
        const double Tx = -b / (2 * a);
        T = Tx * 0.99991;
        D = sign * (a * Tx * Tx + b * Tx + c);
    }
    if (!(T >= 1000 && T <= 100000)) {
        return;
    }
    // Duv is reported even beyond the limit: D = 0.06 sets duv but leaves cct NaN.
    duv = D;
    if (std::fabs(D) <= 0.05) {
        cct = T;
    }
}

} // namespace quenzel::reference
