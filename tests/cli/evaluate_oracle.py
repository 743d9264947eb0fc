"""Known answers for the evaluate checks, computed here from the CIE tables
and textbook formulas, independently of the library: Planckian radiators in
absolute spectral irradiance scaled to chosen illuminances, their XYZ with Y
in lux (683 lm/W, sums on the command's default 1 nm grid), and CCT and Duv as the
nearest point of the exact Planckian locus in CIE 1960 (u, v) (a golden-
section search on the 1 nm observer with c2 = 1.4388e-2 m K)."""
import csv
import math
import sys

C2 = 1.4388e-2
KM = 683.0


def read_cmfs(path):
    rows = list(csv.reader(open(path)))[1:]
    return [(float(r[0]), float(r[1]), float(r[2]), float(r[3])) for r in rows]


def planck(nm, kelvin):
    metres = nm * 1e-9
    return 1.0 / (metres**5 * (math.exp(C2 / (metres * kelvin)) - 1.0))


def uv(X, Y, Z):
    d = X + 15 * Y + 3 * Z
    return 4 * X / d, 6 * Y / d


class Locus:
    def __init__(self, cmfs):
        self.cmfs = cmfs

    def uv(self, kelvin):
        X = Y = Z = 0.0
        for nm, x, y, z in self.cmfs:
            p = planck(nm, kelvin)
            X += p * x
            Y += p * y
            Z += p * z
        return uv(X, Y, Z)

    def cct_duv(self, X, Y, Z):
        u, v = uv(X, Y, Z)
        dist = lambda t: math.hypot(*(a - b for a, b in zip(self.uv(t), (u, v))))
        # Coarse scan in 1 % steps, then a golden-section search in mireds.
        ts = [1000 * 1.01**i for i in range(-2, 466)]
        k = min(range(len(ts)), key=lambda i: dist(ts[i]))
        lo, hi = 1e6 / ts[min(k + 1, len(ts) - 1)], 1e6 / ts[max(k - 1, 0)]
        g = (math.sqrt(5) - 1) / 2
        for _ in range(80):
            a, b = hi - g * (hi - lo), lo + g * (hi - lo)
            if dist(1e6 / a) < dist(1e6 / b):
                hi = b
            else:
                lo = a
        t = 1e6 / (0.5 * (lo + hi))
        pu, pv = self.uv(t)
        duv = math.hypot(u - pu, v - pv)
        return t, duv if v > pv else -duv


def fixture(cmf_path, grid, lights):
    """The spectra table (one wavelength per line, a column per light) and
    each light's X, Y, Z (Y in lux) on the grid."""
    table = {nm: (x, y, z) for nm, x, y, z in read_cmfs(cmf_path)}
    low, high, step = grid
    nms = [low + k * step for k in range(int(round((high - low) / step)) + 1)]
    columns, xyz = [], []
    for kelvin, lux in lights:
        relative = [planck(nm, kelvin) for nm in nms]
        y_sum = KM * step * sum(e * table[nm][1] for e, nm in zip(relative, nms))
        irradiance = [e * lux / y_sum for e in relative]
        columns.append(irradiance)
        xyz.append([KM * step * sum(e * table[nm][i] for e, nm in zip(irradiance, nms))
                    for i in range(3)])
    return nms, columns, xyz


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "fixture":
        cmf_path, out_dir = sys.argv[2], sys.argv[3]
        lights = [(2700, 150), (4000, 500), (6500, 1000), (10000, 30)]
        nms, columns, xyz = fixture(cmf_path, (380, 780, 1), lights)
        with open(out_dir + "/lights.csv", "w") as f:
            f.write("nm," + ",".join("T%d" % k for k, _ in lights) + "\n")
            for i, nm in enumerate(nms):
                f.write("%g,%s\n" % (nm, ",".join(repr(c[i]) for c in columns)))
        for k, c in enumerate(columns):
            with open(out_dir + "/light%d.isd" % (k + 1), "w") as f:
                f.write("NumberOfDataX=%d\nData\n" % len(nms))
                for nm, e in zip(nms, c):
                    f.write("%g\t%r\n" % (nm, e))
        with open(out_dir + "/known.csv", "w") as f:
            locus = Locus(read_cmfs(cmf_path))
            for (kelvin, lux), (X, Y, Z) in zip(lights, xyz):
                f.write("%r,%r,%r,%r,%r,%r,%r\n" % ((X, Y, Z, lux) + locus.cct_duv(X, Y, Z) + (kelvin,)))
