#!/usr/bin/env python3
"""Estimates the XYZ of a large set of sensor counts over a Dask cluster.

The counts (K x N, K = 4 or 5 channels, samples as columns) are split into
partitions of samples; each worker reads its partition from the files and
estimates it with quenzel.resp_to_xyz. The result, 3 x N, goes to a .npy
file. Every sample is estimated independently, so the result equals one
call over the whole set, element for element.

    python3 examples/dask_estimate.py counts.npy -o xyz.npy
    python3 examples/dask_estimate.py --scheduler tcp://host:8786 part-*.npy -o xyz.npy

Without --responsivity, --training and --cmfs the package's example data
serves: the 5-channel example sensor, the training database of the quenzel
command and the CIE 1931 colour-matching functions. Spectra files hold one
spectrum per row on the --grid, without header.
"""

import argparse

import quenzel
from quenzel import example_data

import dask_common
from dask_common import read


def estimate(pieces, cmfs, training, sensor):
    return quenzel.resp_to_xyz(cmfs, training, sensor, read(pieces[0]))


def spectra(path, grid, default):
    if path is None:
        return default(grid)
    result = quenzel.Spectra.spectra_with_csv(path, 0, 0, False, *grid)
    if result is None:
        raise SystemExit(f"{path}: no spectra")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("counts", nargs="+", help="count files (.npy or .csv), in sample order")
    parser.add_argument("--responsivity", help="CSV of the sensor's channels")
    parser.add_argument("--training", help="CSV of the training spectra")
    parser.add_argument("--cmfs", help="CSV of the colour-matching functions")
    parser.add_argument("--grid", default="380,780,5",
                        help="MIN,MAX,STEP in nm (default 380,780,5)")
    dask_common.add_arguments(parser)
    args = parser.parse_args()
    grid = tuple(float(v) for v in args.grid.split(","))

    sensor = spectra(args.responsivity, grid, example_data.example_sensor)
    training = spectra(args.training, grid, example_data.training_database)
    cmfs = spectra(args.cmfs, grid, example_data.cie1931_cmfs)
    dask_common.run(args, estimate, [args.counts], 3, cmfs, training, sensor)


if __name__ == "__main__":
    main()
