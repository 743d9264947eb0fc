#!/usr/bin/env python3
"""Computes delta E plus of large reference and test sets over a Dask cluster.

The reference and test XYZ (3 x N each) and the lux (1 x N, or N values) are
read as dask arrays in partitions of samples and handed to
quenzel.dask.delta_e_plus; each worker reads its partition of the three and
computes it. The result goes to a .npy file (1 x N) or a .csv file (one
sample per line), as its name says, and equals one call over the whole set,
element for element.

    python3 examples/dask_delta_e.py --reference ref.npy --test test.npy --lux lux.npy -o de.npy
"""

import quenzel.dask

import dask_common


def delta_e(reference, test, lux):
    return quenzel.dask.delta_e_plus(reference, test, lux[0])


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
