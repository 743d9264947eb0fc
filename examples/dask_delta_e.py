#!/usr/bin/env python3
"""Computes delta E plus of large reference and test sets over a Dask cluster.

The reference and test XYZ (3 x N each) and the lux (1 x N, or N values) are
split into the same partitions of samples; each worker reads its partition
of the three and computes it with quenzel.delta_e_plus. The result, 1 x N,
goes to a .npy or .csv file (as its name says) and equals one call over the
whole set, element for element.

    python3 examples/dask_delta_e.py --reference ref.npy --test test.npy --lux lux.npy -o de.npy
"""

import quenzel

import dask_common
from dask_common import read


def delta_e(pieces):
    reference, test, lux = (read(piece) for piece in pieces)
    return quenzel.delta_e_plus(reference, test, lux)


def main():
    parser = dask_common.Parser(description=__doc__.split("\n\n")[0])
    rows = {"reference": 3, "test": 3, "lux": 1}
    for name in rows:
        parser.add_argument(f"--{name}", nargs="+", required=True, metavar="FILE",
                            help=f"{name} files (.npy or .csv, {rows[name]} x n), in sample order")
    dask_common.add_arguments(parser)
    args = parser.parse_args()
    dask_common.run(args, delta_e, [dask_common.InputSet(f"--{name}", getattr(args, name), count)
                                    for name, count in rows.items()], 1)


if __name__ == "__main__":
    main()
