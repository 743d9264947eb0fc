// A straightforward scalar formulation of Ohno's combined CCT and Duv
// method, written from the paper independently of the library, for the tests
// to check the library's whole-set passes against; and the exact Planckian
// locus it approximates.
#pragma once

#include <string>
#include <vector>

namespace quenzel::reference {

struct UV {
    double u;
    double v;
};

class OhnoCCT {
  public:
    /// Reads the CIE 1931 observer (wavelength, x̄, ȳ, z̄ per line after a
    /// header line) from `cmfPath`; c2 in m·K.
    OhnoCCT(const std::string& cmfPath, double c2);

    /// CIE 1960 (u, v) of the Planckian radiator at `kelvin`, summed over
    /// every observer wavelength.
    UV planckian(double kelvin) const;

    /// The point `duv` away from the locus at `kelvin`, along the normal
    /// (positive towards larger v), as XYZ with Y = 1.
    std::vector<double> offLocusXYZ(double kelvin, double duv) const;

    /// CCT and Duv of one XYZ sample by the combined method on a 1 % table
    /// from 1000 K · 1.01^-2 to 1000 K · 1.01^465, NaN as the library
    /// documents outside 1000–100000 K and |Duv| ≤ 0.05.
    void cctDuv(double X, double Y, double Z, double& cct, double& duv) const;

  private:
    struct Point {
        double T;
        double u;
        double v;
    };
    std::vector<double> nm_, xBar_, yBar_, zBar_;
    double c2_;
    std::vector<Point> table_;
};

} // namespace quenzel::reference
