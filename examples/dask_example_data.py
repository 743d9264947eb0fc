#!/usr/bin/env python3
"""Writes example inputs for the Dask examples into a directory.

counts.npy holds 5 x N counts of the package's example sensor; reference.npy
and test.npy 3 x N XYZ (the test a few per cent off the reference), lux.npy N
values from 10 to 50 lx. Each sample is a random mix of two training spectra
at a random level, so the counts and the reference XYZ describe the same
lights. Written a million samples at a time, so N can exceed memory; each
file appears only once complete.

    python3 examples/dask_example_data.py --samples 10000000 inputs/
"""

import contextlib
import os

import numpy as np

import quenzel
from quenzel import example_data

import dask_common

CHUNK = 1_000_000


def main():
    parser = dask_common.Parser(description=__doc__.split("\n\n")[0])
    parser.add_argument("directory")
    parser.add_argument("--samples", type=dask_common.positive, default=1_000_000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    try:
        os.makedirs(args.directory, exist_ok=True)
    except OSError as error:
        dask_common.fail(f"{args.directory}: {error.strerror}")

    training = example_data.training_database()
    counts_of = quenzel.generate_training_counts(example_data.example_sensor(), training)
    xyz_of = quenzel.generate_training_xyzs(example_data.cie1931_cmfs(), training)
    n = args.samples
    shapes = {"counts": (5, n), "reference": (3, n), "test": (3, n), "lux": (n,)}
    paths = {name: os.path.join(args.directory, f"{name}.npy") for name in shapes}
    with contextlib.ExitStack() as stack:
        files = {name: stack.enter_context(dask_common.result_file(paths[name], shape))
                 for name, shape in shapes.items()}
        rng = np.random.default_rng(args.seed)
        for first in range(0, n, CHUNK):
            count = min(CHUNK, n - first)
            a, b = rng.integers(0, training.num_populated_spectra, (2, count))
            share = rng.uniform(0.0, 1.0, count)
            level = rng.uniform(0.05, 2.0, count)
            columns = slice(first, first + count)

            def mix(values):
                return (values[:, a] * share + values[:, b] * (1 - share)) * level

            files["counts"][:, columns] = mix(counts_of)
            reference = mix(xyz_of)
            files["reference"][:, columns] = reference
            files["test"][:, columns] = reference * rng.uniform(0.97, 1.03, (3, count))
            files["lux"][columns] = rng.uniform(10.0, 50.0, count)
        del files
    for name, shape in shapes.items():
        dask_common.wrote(paths[name], shape)


if __name__ == "__main__":
    main()
