"""Shared inputs of the module's tests: the package's example data and sets
of samples made from it."""

import os

# Single-threaded BLAS, as in Dask's workers, before anything loads it: a
# BLAS thread pool splits products its own way, and results would differ
# from the workers' in the last bit.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import quenzel  # noqa: E402
from quenzel import example_data  # noqa: E402


@pytest.fixture(scope="session")
def cmfs():
    return example_data.cie1931_cmfs()


@pytest.fixture(scope="session")
def sensor():
    return example_data.example_sensor()


@pytest.fixture(scope="session")
def training():
    """A fixed training set for the library's tests, the command's built-in
    one of earlier versions: the CIE illuminants and the Planckian radiators
    from 2000 K to 10000 K (the command's built-in set follows its data)."""
    illuminants = example_data.cie_illuminants()
    planckians = example_data.planckian_radiators()
    values = np.vstack([np.asarray(illuminants.spectral_data),
                        np.asarray(planckians.spectral_data)])
    return quenzel.Spectra.init_with_matrix(values, *example_data.GRID)


def mixtures(training_values, count, seed):
    """`count` samples, each a random positive mix of two training columns at
    a random level, as columns of training_values' rows."""
    rng = np.random.default_rng(seed)
    first = rng.integers(0, training_values.shape[1], count)
    second = rng.integers(0, training_values.shape[1], count)
    share = rng.uniform(0.0, 1.0, count)
    level = rng.uniform(0.05, 2.0, count)
    return (training_values[:, first] * share + training_values[:, second] * (1 - share)) * level


@pytest.fixture(scope="session")
def counts(sensor, training):
    """4000 sensor count samples (5 x 4000)."""
    return mixtures(quenzel.generate_training_counts(sensor, training), 4000, seed=7)


@pytest.fixture(scope="session")
def xyz_pairs(cmfs, training):
    """(reference, test, lux): 3 x 5000 reference XYZ, a test set off by a
    few per cent per channel, and lux from 10 to 50."""
    rng = np.random.default_rng(11)
    reference = mixtures(quenzel.generate_training_xyzs(cmfs, training), 5000, seed=3)
    test = reference * rng.uniform(0.97, 1.03, reference.shape)
    return reference, test, rng.uniform(10.0, 50.0, reference.shape[1])
