#!/usr/bin/env python3
"""Estimates the XYZ of a large set of sensor counts over a Dask cluster.

The counts (K x N, K = 4 or 5 channels, samples as columns) are read as a
dask array in partitions of samples and handed to quenzel.dask.resp_to_xyz;
each worker reads its partition from the files and estimates it. The result
goes to a .npy file (3 x N) or a .csv file (one sample per line), as its
name says. Every sample is estimated independently, so the result equals
one call over the whole set, element for element; a sample whose system is
singular is NaN, named on standard error, and the script exits with 1.

    python3 examples/dask_estimate.py counts.npy -o xyz.npy
    python3 examples/dask_estimate.py --scheduler tcp://host:8786 part-*.npy -o xyz.npy

Without --responsivity, --training and --cmfs the package's example data
serves: the 5-channel example sensor, the training database of the quenzel
command and the CIE 1931 colour-matching functions. Spectra files hold one
spectrum per row on the --grid, without header.
"""

import argparse
import math

import quenzel
import quenzel.dask
from quenzel import example_data

import dask_common


def spectra(option, path, grid, default):
    if path is None:
        return default(grid)
    try:
        result = quenzel.Spectra.spectra_with_csv(path, 0, 0, False, *grid)
    except quenzel.QuenzelError as error:
        dask_common.fail(f"{option} {path}: {error}")
    if result is None:
        dask_common.fail(f"{option} {path}: no spectra")
    return result


def grid(text):
    try:
        values = tuple(float(v) for v in text.split(","))
    except ValueError:
        values = ()
    if len(values) != 3 or not values[0] < values[1] or not values[2] > 0 or \
            not all(map(math.isfinite, values)):
        raise argparse.ArgumentTypeError(
            f"expected MIN,MAX,STEP in nm with MIN < MAX and STEP > 0, got {text!r}")
    return values


def main():
    parser = dask_common.Parser(description=__doc__.split("\n\n")[0])
    parser.add_argument("counts", nargs="+", help="count files (.npy or .csv), in sample order")
    parser.add_argument("--responsivity", help="CSV of the sensor's channels")
    parser.add_argument("--training", help="CSV of the training spectra")
    parser.add_argument("--cmfs", help="CSV of the colour-matching functions")
    parser.add_argument("--grid", default=(380.0, 780.0, 5.0), type=grid,
                        help="MIN,MAX,STEP in nm (default 380,780,5)")
    dask_common.add_arguments(parser)
    args = parser.parse_args()

    sensor = spectra("--responsivity", args.responsivity, args.grid, example_data.example_sensor)
    training = spectra("--training", args.training, args.grid, example_data.training_database)
    cmfs = spectra("--cmfs", args.cmfs, args.grid, example_data.cie1931_cmfs)
    # One row of counts per sensor channel.
    counts = dask_common.InputSet("counts", args.counts, sensor.num_populated_spectra)
    dask_common.run(args, lambda c: quenzel.dask.resp_to_xyz(cmfs, training, sensor, c),
                    [counts], 3)


if __name__ == "__main__":
    main()
