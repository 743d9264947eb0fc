"""The Dask examples on small data: each result equals, element for element,
one call of the library over the whole set."""

import os
import subprocess
import sys

import numpy as np
import pytest

import quenzel
from quenzel import example_data

distributed = pytest.importorskip("distributed")

EXAMPLES = os.environ.get("QUENZEL_EXAMPLES_DIR",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
SAMPLES = 3001  # not a whole number of partitions


def example(script, *arguments):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, script), *map(str, arguments)],
                          capture_output=True, text=True, timeout=90)


def succeeded(completed):
    assert completed.returncode == 0, completed.stderr
    return completed


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    directory = tmp_path_factory.mktemp("inputs")
    succeeded(example("dask_example_data.py", "--samples", SAMPLES, directory))
    return directory


def test_estimate_over_a_local_cluster_equals_one_call(inputs, tmp_path):
    # The counts in two files: a .npy and a CSV, written so it reads back
    # exactly.
    counts = np.load(inputs / "counts.npy")
    np.save(tmp_path / "first.npy", counts[:, :1000])
    np.savetxt(tmp_path / "second.csv", counts[:, 1000:], delimiter=",", fmt="%.17g")
    output = tmp_path / "xyz.npy"
    completed = succeeded(example("dask_estimate.py", "--workers", 2, "--partition-size", 700,
                                  tmp_path / "first.npy", tmp_path / "second.csv", "-o", output))
    assert f"{SAMPLES} samples in 6 partitions on 2 workers" in completed.stderr

    expected = quenzel.resp_to_xyz(example_data.cie1931_cmfs(), example_data.training_database(),
                                   example_data.example_sensor(), counts)
    np.testing.assert_array_equal(np.load(output), expected)


def test_delta_e_on_a_running_scheduler_equals_one_call(inputs, tmp_path):
    output = tmp_path / "delta_e.npy"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        completed = succeeded(example(
            "dask_delta_e.py", "--scheduler", cluster.scheduler_address, "--partition-size", 500,
            "--reference", inputs / "reference.npy", "--test", inputs / "test.npy",
            "--lux", inputs / "lux.npy", "-o", output))
    assert f"{SAMPLES} samples in 7 partitions on 2 workers" in completed.stderr

    expected = quenzel.delta_e_plus(np.load(inputs / "reference.npy"),
                                    np.load(inputs / "test.npy"), np.load(inputs / "lux.npy"))
    assert expected.shape == (1, SAMPLES)
    np.testing.assert_array_equal(np.load(output), expected)


def test_inputs_of_different_lengths_are_refused_before_any_cluster_starts(inputs, tmp_path):
    np.save(tmp_path / "short_lux.npy", np.load(inputs / "lux.npy")[:-1])
    completed = example("dask_delta_e.py", "--reference", inputs / "reference.npy",
                        "--test", inputs / "test.npy", "--lux", tmp_path / "short_lux.npy",
                        "-o", tmp_path / "out.npy")
    assert completed.returncode == 1
    assert completed.stderr.strip() == (
        f"the inputs hold different numbers of samples: [{SAMPLES - 1}, {SAMPLES}]")
