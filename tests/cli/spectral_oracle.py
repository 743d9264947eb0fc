"""Known answers for the command's spectral checks, computed here from the
CIE tables, independently of the command and the library: a fluorescent-like
lamp measured at 1 nm (a weak continuum and emission lines 2-4 nm wide, off
the whole nanometres), its illuminance and chromaticity as the 1 nm integral
(683 lm/W x sum E*CMF*1 nm), and the same lamp in the forms a lab exports it:
a spectra table, an ISD file, micrometres, decimal commas, a UTF-8 unit line.

    python3 spectral_oracle.py lamp CMF_FILE OUT_DIR

writes lamp.csv, lamp.isd, lamp_um.csv, lamp_comma.isd, lamp_unit.isd and
known.txt ("lux x y").
"""
import csv
import math
import sys

KM = 683.0
# (centre nm, full width at half maximum nm, peak W/m^2/nm) of the lines.
LINES = [(404.7, 2.0, 0.35), (435.8, 2.5, 1.2), (487.7, 3.0, 0.5), (545.4, 2.2, 2.6),
         (578.3, 3.5, 0.6), (611.6, 4.0, 2.2), (631.2, 3.0, 0.45), (707.4, 2.5, 0.15)]


def read_cmfs(path):
    rows = list(csv.reader(open(path)))[1:]
    return {round(float(r[0])): (float(r[1]), float(r[2]), float(r[3])) for r in rows}


def lamp(nm):
    value = 0.004 + 0.003 * math.exp(-0.5 * ((nm - 560) / 90) ** 2)
    for centre, fwhm, peak in LINES:
        sigma = fwhm / (2 * math.sqrt(2 * math.log(2)))
        value += peak * math.exp(-0.5 * ((nm - centre) / sigma) ** 2)
    return value


def integral(cmfs, nms, values):
    return [KM * sum(v * cmfs[nm][i] for nm, v in zip(nms, values)) for i in range(3)]


def write_isd(path, nms, values, value_text=repr, header=""):
    with open(path, "w", encoding="utf-8") as f:
        f.write(header + "NumberOfDataX=%d\nData\n" % len(nms))
        for nm, v in zip(nms, values):
            f.write("%d\t%s\n" % (nm, value_text(v)))


if __name__ == "__main__" and sys.argv[1] == "lamp":
    cmfs, out = read_cmfs(sys.argv[2]), sys.argv[3]
    nms = list(range(380, 781))
    values = [lamp(nm) for nm in nms]
    # Scaled to about 500 lux.
    scale = 500.0 / integral(cmfs, nms, values)[1]
    values = [v * scale for v in values]
    X, Y, Z = integral(cmfs, nms, values)
    with open(out + "/known.txt", "w") as f:
        f.write("%r %r %r\n" % (Y, X / (X + Y + Z), Y / (X + Y + Z)))
    with open(out + "/lamp.csv", "w") as f:
        f.write("nm,lamp\n" + "".join("%d,%r\n" % (nm, v) for nm, v in zip(nms, values)))
    with open(out + "/lamp_um.csv", "w") as f:
        f.write("wavelength,lamp\n" + "".join("%g,%r\n" % (nm / 1000, v) for nm, v in zip(nms, values)))
    write_isd(out + "/lamp.isd", nms, values)
    write_isd(out + "/lamp_comma.isd", nms, values, lambda v: ("%e" % v).replace(".", ","))
    write_isd(out + "/lamp_unit.isd", nms, values, header="Unit=\u00b5W/(cm\u00b2 nm)\n")
