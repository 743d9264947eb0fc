#!/usr/bin/env python3
"""Writes QuenzelFramework/adaptation/Tables.cpp, the constant tables of the
white-point adaptation: the two 55 x 29 adapting-LUT sources, the three clip
polygons and the blackbody locus polyline.

Only rows 0, 20 and 54 of each LUT are fixed data (the tuned rows through the
bluest ambient, the neutral row and the reddest ambient). The rows between
them are filled here, per column, by

    value(r) = first + (last - first) * p((r - r_first) / (r_last - r_first))

between the fixed rows 0 -> 20 and 20 -> 54, where p(u) = u/2 + (3u^2 - 2u^3)/2
is half a linear ramp and half a smoothstep: smooth, strictly increasing,
p(0) = 0, p(1) = 1, steepest at the middle with 1.25 times the mean slope and
still half the mean slope at the ends. The profile is the same for every
column, so an interpolated row is a convex blend of two fixed rows and its
steps across never exceed theirs.

One cell group needs adjusting near the neutral point: the aggressive table is
zero at rows 19 and 20 of columns 12 and 13 (a* = 0 and 2.5 at b* = -2.5 and
0). For those two columns the descent from row 0 ends at row 19 instead of row
20, and row 20 repeats the zero.

The relaxed table is rounded to 9 decimals and the aggressive table to steps
of 0.001, the precision of their fixed rows. Every property the library relies
on (ranges, zeros, maxima, relaxed >= aggressive, the fixed rows, the bounds
between fixed rows and the largest step) is asserted before anything is
written, so a change here that breaks one fails loudly.

Usage: generate_tandril_tables.py [OUTPUT]  (default: the library's source)
       generate_tandril_tables.py --check FILE  (exit status 1 when FILE differs)
"""

import os
import re
import sys
from decimal import ROUND_HALF_EVEN, Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
SHAPE_HEADER = os.path.join(HERE, "..", "QuenzelFramework", "adaptation", "AdaptingLUTShape.h")


def lut_shape():
    """The LUT's rows and columns as the library defines them."""
    with open(SHAPE_HEADER, encoding="utf-8") as handle:
        text = handle.read()
    found = {}
    for name in ("adaptingLUTRows", "adaptingLUTCols"):
        match = re.search(r"constexpr uint64_t " + name + r" = (\d+);", text)
        if not match:
            sys.exit(f"{SHAPE_HEADER} defines no {name}")
        found[name] = int(match.group(1))
    return found["adaptingLUTRows"], found["adaptingLUTCols"]


ROWS, COLS = lut_shape()
FIXED_ROWS = (0, 20, 54)
PER_LINE = 7  # LUT values per source line, to stay within 100 columns

RELAXED_FIXED = {
    0: [0.66671847, 0.664437557, 0.662239044, 0.660147667, 0.658189691, 0.656392058,
        0.654781287, 0.653382155, 0.652216232, 0.6513004, 0.650645494, 0.650255238,
        0.650125613, 0.650244773, 0.650593532, 0.651146399, 0.651873027, 0.65273993,
        0.653712273, 0.65475556, 0.655837082, 0.656927036, 0.657999282, 0.659031751,
        0.660006547, 0.660909803, 0.661731374, 0.662464417, 0.663104919],
    20: [0.307954253, 0.273000162, 0.236864007, 0.199851766, 0.161326527, 0.122802836,
         0.093932605, 0.065486247, 0.03750382, 0.025466351, 0.014374192, 0.00394147, 0.0,
         0.071163381, 0.119013297, 0.186050321, 0.260511069, 0.336724839, 0.415414471,
         0.493636233, 0.564895584, 0.620058495, 0.655855469, 0.678264783, 0.686428955,
         0.686464529, 0.685444325, 0.684425804, 0.68340908],
    54: [0.774873698, 0.767212233, 0.757107152, 0.746962883, 0.737104865, 0.727930053,
         0.718487196, 0.709457241, 0.700972394, 0.692119403, 0.684176625, 0.676683462,
         0.669223436, 0.663408964, 0.658294181, 0.65450355, 0.652403136, 0.65144541,
         0.65341537, 0.656701921, 0.661040206, 0.669719917, 0.679023347, 0.688944846,
         0.702802591, 0.717191599, 0.731866396, 0.747498251, 0.761836715],
}

AGGRESSIVE_FIXED = {
    0: [0.3, 0.292, 0.285, 0.278, 0.271, 0.264, 0.258, 0.251, 0.246, 0.242, 0.237, 0.233,
        0.23, 0.227, 0.224, 0.222, 0.22, 0.219, 0.218, 0.219, 0.22, 0.221, 0.223, 0.227,
        0.23, 0.234, 0.238, 0.243, 0.248],
    20: [0.12, 0.107, 0.093, 0.079, 0.065, 0.05, 0.038, 0.026, 0.012, 0.008, 0.005, 0.003,
         0.0, 0.0, 0.002, 0.008, 0.018, 0.031, 0.047, 0.067, 0.087, 0.106, 0.123, 0.141,
         0.158, 0.173, 0.188, 0.202, 0.217],
    54: [0.335, 0.327, 0.316, 0.305, 0.294, 0.283, 0.272, 0.261, 0.252, 0.242, 0.234, 0.227,
         0.219, 0.214, 0.211, 0.208, 0.207, 0.207, 0.21, 0.214, 0.218, 0.225, 0.232, 0.24,
         0.251, 0.262, 0.273, 0.284, 0.297],
}

# Columns whose descent from row 0 reaches the fixed row-20 value one row early.
AGGRESSIVE_EARLY_ZERO_COLUMNS = (12, 13)

POLY_STRONG = [(-35, -60), (-35, 100), (45, 100), (45, -60), (-35, -60)]

POLY_OLD = [
    (12.9481, 47.0), (7.006829739, 45.79305267), (-1.120392203, 39.97745132),
    (-8.509829521, 29.34169769), (-13.80417633, 13.96223736), (-14.97651863, 0.740892887),
    (-13.31272793, -10.1530695), (-9.413388252, -18.1878109), (-5.120676994, -22.17874336),
    (0.640303731, -23.98225212), (4.529203892, -23.0), (9.851021767, -15.55019379),
    (16.20244598, -0.975958288), (19.71431351, 21.08208084), (19.66161346, 34.69282913),
    (18.2582798, 41.50411224), (15.81659222, 46.2), (12.9481, 47.0),
]

POLY_WEAK = [
    (19.46358392, 70.6504), (9.922792002252, 64.85028947184),
    (-1.4105110417616, 50.3293724796), (-9.806046752888, 33.81102508312),
    (-15.71909167164, 15.8990789256), (-16.60596385776, 0.82150203316),
    (-14.76115272824, -11.25772346024), (-10.437564893328, -20.16664472592),
    (-5.677806651056, -24.59179063784), (0.70996877696, -26.5915211512),
    (5.021981275368, -25.5024), (11.083581610128, -17.49583403608),
    (18.22969602216, 1.098070188864), (25.26428704652, 27.01710823722),
    (30.1436128328, 53.1882701972), (29.452212048688, 66.949785411128),
    (24.4208183836, 71.3328), (19.46358392, 70.6504),
]

BB_X = [0.0, 0.263669225, 0.3032, 0.3427, 0.3822, 0.4218, 0.4613, 0.500799141, 1.0, 0.0]
BB_Y = [0.0, 0.267171541, 0.3142, 0.3503, 0.3785, 0.3989, 0.4116, 0.415273696, 0.415273696,
        0.0]


def profile(u):
    return u / 2 + (3 * u * u - 2 * u * u * u) / 2


def quantize(value, step):
    """value rounded to a multiple of step (a Decimal string such as '0.001')."""
    return float(Decimal(repr(value)).quantize(Decimal(step), rounding=ROUND_HALF_EVEN))


def fill(fixed, step, early_zero_columns=()):
    table = [list(fixed[r]) if r in FIXED_ROWS else [None] * COLS for r in range(ROWS)]
    for c in range(COLS):
        descent_end = 19 if c in early_zero_columns else 20
        table[descent_end][c] = fixed[20][c]
        for first, last in ((0, descent_end), (20, 54)):
            lo, hi = table[first][c], table[last][c]
            for r in range(first + 1, last):
                u = (r - first) / (last - first)
                table[r][c] = quantize(lo + (hi - lo) * profile(u), step)
    return table


def decimals_ok(value, step):
    return quantize(value, step) == value


def largest_fixed_step(fixed):
    return max(abs(row[c + 1] - row[c]) for row in fixed.values() for c in range(COLS - 1))


def check(name, table, fixed, step, zeros, maximum):
    def fail(message):
        sys.exit(f"{name}: {message}")

    for r in FIXED_ROWS:
        if table[r] != fixed[r]:
            fail(f"row {r} differs from its fixed values")
    cells = [(r, c) for r in range(ROWS) for c in range(COLS)]
    for r, c in cells:
        v = table[r][c]
        if not (0.0 <= v <= maximum) or not decimals_ok(v, step):
            fail(f"({r}, {c}) = {v!r} out of range or off its grid")
    if sorted((r, c) for r, c in cells if table[r][c] == 0.0) != sorted(zeros):
        fail("zeros at the wrong cells")
    if [(r, c) for r, c in cells if table[r][c] == maximum] != [(54, 0)]:
        fail("maximum not only at (54, 0)")
    for first, last in ((0, 20), (20, 54)):
        for c in range(COLS):
            lo, hi = sorted((fixed[first][c], fixed[last][c]))
            for r in range(first + 1, last):
                if not lo <= table[r][c] <= hi:
                    fail(f"({r}, {c}) outside its column's fixed values")
    limit = largest_fixed_step(fixed)
    for r, c in cells:
        for dr, dc in ((0, 1), (1, 0)):
            if r + dr < ROWS and c + dc < COLS:
                if abs(table[r + dr][c + dc] - table[r][c]) > limit:
                    fail(f"step at ({r}, {c}) larger than {limit!r}")


def build():
    relaxed = fill(RELAXED_FIXED, "0.000000001")
    aggressive = fill(AGGRESSIVE_FIXED, "0.001", AGGRESSIVE_EARLY_ZERO_COLUMNS)
    check("relaxed", relaxed, RELAXED_FIXED, "0.000000001", [(20, 12)], 0.774873698)
    check("aggressive", aggressive, AGGRESSIVE_FIXED, "0.001",
          [(r, c) for r in (19, 20) for c in (12, 13)], 0.335)
    for r in range(ROWS):
        for c in range(COLS):
            if relaxed[r][c] < aggressive[r][c]:
                sys.exit(f"relaxed below aggressive at ({r}, {c})")
    return relaxed, aggressive


def number(value):
    return repr(float(value))


def emit_lut(lines, name, table, comment):
    lines.append(f"// {comment}")
    size = "quenzel::detail::adaptingLUTSize"
    lines.append(f"extern \"C\" QZL_EXPORT const double {name}[{size}] = {{")
    for r, row in enumerate(table):
        lines.append(f"    // row {r}: b* = {-50 + 2.5 * r:g}")
        for start in range(0, COLS, PER_LINE):
            lines.append("    " + ", ".join(number(v) for v in row[start:start + PER_LINE]) + ",")
    lines.append("};")
    lines.append("")


def emit_points(lines, name, points, comment):
    lines.append(f"// {comment}")
    lines.append(f"extern \"C\" QZL_EXPORT const double {name}[{2 * len(points)}] = {{")
    for a, b in points:
        lines.append(f"    {number(a)}, {number(b)},")
    lines.append("};")
    lines.append("")


def emit_row(lines, name, values, comment):
    lines.append(f"// {comment}")
    lines.append(f"extern \"C\" QZL_EXPORT const double {name}[{len(values)}] = {{")
    lines.append("    " + ", ".join(number(v) for v in values) + ",")
    lines.append("};")
    lines.append("")


def render(relaxed, aggressive):
    lines = [
        "// Generated by tools/generate_tandril_tables.py; edit that script, not this file.",
        "//",
        "// The constant tables of the white-point adaptation. LUT rows stand for",
        "// b* = -50 + 2.5 r, columns for a* = -30 + 2.5 c; polygons are closed lists",
        "// of (a*, b*) points; the locus is CIE 1931 xy.",
        "",
        "#include \"quenzel/TandrilAdaptation.h\"",
        "",
        "#include \"adaptation/AdaptingLUTShape.h\"",
        "",
        "// clang-format off",
        "",
    ]
    emit_lut(lines, "relaxedLUT_data", relaxed,
             "Fraction of chroma removed at strength 0.35.")
    emit_lut(lines, "aggressiveLUT_data", aggressive,
             "Fraction of chroma removed at strength 0.7.")
    emit_points(lines, "poly_strong_coords", POLY_STRONG,
                "Clip rectangle of strengths 0.85 and above.")
    emit_points(lines, "poly_old_coords", POLY_OLD, "Clip polygon of strengths below 0.2.")
    emit_points(lines, "poly_weak_coords", POLY_WEAK,
                "Clip polygon of strengths above 0.35 and below 0.85; between 0.2 and 0.35 the\n"
                "// polygon is a blend of this one and the one above.")
    emit_row(lines, "bb_x", BB_X,
             "Blackbody locus from about 15000 K (point 1) to 2250 K (point 7), extended\n"
             "// to the origin and to x = 1; point 9 closes the outline.")
    emit_row(lines, "bb_y", BB_Y, "Ordinates of the locus points above.")
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def main():
    text = render(*build())
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="ascii", newline="") as handle:
            if handle.read() != text:
                sys.exit(f"{sys.argv[2]} is not what this script writes; run it again")
        return
    default = os.path.join(HERE, "..", "QuenzelFramework", "adaptation", "Tables.cpp")
    output = sys.argv[1] if len(sys.argv) > 1 else default
    with open(output, "w", encoding="ascii", newline="\n") as handle:
        handle.write(text)


if __name__ == "__main__":
    main()
