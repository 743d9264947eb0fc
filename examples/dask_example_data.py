#!/usr/bin/env python3
"""Writes example inputs for the Dask examples into a directory.

counts.npy holds 5 x N counts of the package's example sensor; reference.npy
and test.npy 3 x N XYZ (the test a few per cent off the reference), lux.npy N
values from 10 to 50 lx. Each sample is a random mix of two training spectra
at a random level, so the counts and the reference XYZ describe the same
lights. Written a million samples at a time, so N can exceed memory.

    python3 examples/dask_example_data.py --samples 10000000 inputs/
"""

import argparse
import os

import numpy as np

import quenzel
from quenzel import example_data

CHUNK = 1_000_000


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("directory")
    parser.add_argument("--samples", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.directory, exist_ok=True)

    training = example_data.training_database()
    counts_of = quenzel.generate_training_counts(example_data.example_sensor(), training)
    xyz_of = quenzel.generate_training_xyzs(example_data.cie1931_cmfs(), training)
    n = args.samples
    files = {name: np.lib.format.open_memmap(os.path.join(args.directory, f"{name}.npy"),
                                             mode="w+", dtype=np.float64, shape=shape)
             for name, shape in [("counts", (5, n)), ("reference", (3, n)), ("test", (3, n)),
                                 ("lux", (n,))]}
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
    for values in files.values():
        values.flush()


if __name__ == "__main__":
    main()
