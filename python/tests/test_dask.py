"""The Dask examples on small data: each result equals, element for element,
one call of the library over the whole set; bad input is refused in one
line before any cluster starts; nothing but a whole result ever appears at
the output path."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import quenzel
from quenzel import example_data

distributed = pytest.importorskip("distributed")

EXAMPLES = os.environ.get("QUENZEL_EXAMPLES_DIR",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
SAMPLES = 3001  # not a whole number of partitions


def command(script, *arguments):
    return [sys.executable, os.path.join(EXAMPLES, script), *map(str, arguments)]


def example(script, *arguments):
    return subprocess.run(command(script, *arguments), capture_output=True, text=True,
                          timeout=90)


def succeeded(completed):
    assert completed.returncode == 0, completed.stderr
    return completed


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    directory = tmp_path_factory.mktemp("inputs")
    completed = succeeded(example("dask_example_data.py", "--samples", SAMPLES, directory))
    assert f"wrote {directory / 'counts.npy'}: 5 x {SAMPLES} float64" in completed.stdout
    return directory


def test_estimate_over_a_local_cluster_equals_one_call(inputs, tmp_path):
    # The counts in two files: a .npy and a CSV, written so it reads back
    # exactly; the result as CSV, which reads back exactly too.
    counts = np.load(inputs / "counts.npy")
    np.save(tmp_path / "first.npy", counts[:, :1000])
    np.savetxt(tmp_path / "second.csv", counts[:, 1000:], delimiter=",", fmt="%.17g")
    output = tmp_path / "xyz.csv"
    completed = succeeded(example("dask_estimate.py", "--workers", 2, "--partition-size", 700,
                                  tmp_path / "first.npy", tmp_path / "second.csv", "-o", output))
    assert f"{SAMPLES} samples in 6 partitions on 2 workers" in completed.stderr
    assert completed.stdout == (
        f"wrote {output}: {SAMPLES} samples of 3 float64 values, one per line\n")

    expected = quenzel.resp_to_xyz(example_data.cie1931_cmfs(), example_data.training_database(),
                                   example_data.example_sensor(), counts)
    # One sample per line.
    np.testing.assert_array_equal(np.loadtxt(output, delimiter=","), expected.T)
    assert sorted(os.listdir(tmp_path)) == ["first.npy", "second.csv", "xyz.csv"]


def test_delta_e_on_a_running_scheduler_equals_one_call(inputs, tmp_path):
    output = tmp_path / "delta_e.npy"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster:
        completed = succeeded(example(
            "dask_delta_e.py", "--scheduler", cluster.scheduler_address, "--partition-size", 500,
            "--reference", inputs / "reference.npy", "--test", inputs / "test.npy",
            "--lux", inputs / "lux.npy", "-o", output))
    assert f"{SAMPLES} samples in 7 partitions on 2 workers" in completed.stderr

    expected = quenzel.delta_e_plus(np.load(inputs / "reference.npy"),
                                    np.load(inputs / "test.npy"), np.load(inputs / "lux.npy"))
    # The file keeps the 1 x N of the library's layout; the call gives N.
    assert expected.shape == (SAMPLES,)
    np.testing.assert_array_equal(np.load(output), expected.reshape(1, SAMPLES))


# (script, arguments, the one line on standard error); {i} is the inputs'
# directory, {t} the test's own, where a short lux file lies.
REFUSED = [
    ("dask_estimate.py", "{t}/missing.npy -o {t}/out.npy",
     "dask_estimate.py: counts {t}/missing.npy: no such file"),
    ("dask_estimate.py", "{i}/counts.npy -o {t}/out.npy --partition-size 0",
     "dask_estimate.py: argument --partition-size: expected a positive whole number, got '0'"),
    ("dask_estimate.py", "{i}/counts.npy -o {t}/out.txt",
     "dask_estimate.py: argument -o/--output: '{t}/out.txt' must end in .npy or .csv "
     "(the format written)"),
    ("dask_estimate.py", "{i}/reference.npy -o {t}/out.npy",
     "dask_estimate.py: counts {i}/reference.npy: 3 rows, expected 5"),
    ("dask_delta_e.py", "--reference {i}/reference.npy --test {i}/test.npy --lux {t}/lux.npy "
     "-o {t}/out.npy",
     f"dask_delta_e.py: the inputs hold different numbers of samples: --reference {SAMPLES}, "
     f"--test {SAMPLES}, --lux {SAMPLES - 1}"),
    ("dask_delta_e.py", "--reference {i}/reference.npy --test {i}/counts.npy --lux {i}/lux.npy "
     "-o {t}/out.npy",
     "dask_delta_e.py: --test {i}/counts.npy: 5 rows, expected 3"),
]


@pytest.mark.parametrize("script, arguments, message", REFUSED)
def test_bad_input_is_refused_in_one_line_before_any_cluster_starts(inputs, tmp_path, script,
                                                                    arguments, message):
    np.save(tmp_path / "lux.npy", np.load(inputs / "lux.npy")[:-1])
    completed = example(script, *arguments.format(i=inputs, t=tmp_path).split())
    assert (completed.returncode, completed.stderr) == (2, message.format(i=inputs, t=tmp_path)
                                                        + "\n")
    assert sorted(os.listdir(tmp_path)) == ["lux.npy"]


def test_a_failing_partition_leaves_the_output_as_it_was(inputs, tmp_path):
    # The CSV file is ragged: only its worker finds out, after the first
    # partitions have been written.
    np.save(tmp_path / "first.npy", np.load(inputs / "counts.npy")[:, :1000])
    (tmp_path / "ragged.csv").write_text("1,2,3\n1,2,3\n1,2,3\n1,2,3\n1,2\n")
    output = tmp_path / "xyz.npy"
    output.write_bytes(b"an earlier result")
    completed = example("dask_estimate.py", "--workers", 1, "--partition-size", 300,
                        tmp_path / "first.npy", tmp_path / "ragged.csv", "-o", output)
    assert completed.returncode == 1
    assert completed.stderr.startswith("dask_estimate.py: samples 1000 to 1002: QZLError: ")
    assert completed.stderr.count("\n") == 1
    assert output.read_bytes() == b"an earlier result"
    assert sorted(os.listdir(tmp_path)) == ["first.npy", "ragged.csv", "xyz.npy"]


def test_ctrl_c_leaves_no_output(inputs, tmp_path):
    # A partition per ten samples keeps the cluster busy for a while; the
    # interrupt comes once the partial result file exists.
    output = tmp_path / "delta_e.npy"
    process = subprocess.Popen(command(
        "dask_delta_e.py", "--workers", 1, "--partition-size", 10, "--reference",
        inputs / "reference.npy", "--test", inputs / "test.npy", "--lux", inputs / "lux.npy",
        "-o", output), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        # As at a terminal, even where the test runs with SIGINT ignored.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    while process.poll() is None and not any(name.endswith(".partial.npy")
                                             for name in os.listdir(tmp_path)):
        time.sleep(0.01)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=90)
    if process.returncode == 0:
        # It finished first: then the whole result is there.
        assert np.load(output).shape == (1, SAMPLES)
    else:
        assert (process.returncode, stderr) == (
            130, f"dask_delta_e.py: interrupted; nothing written to {output}\n")
        assert os.listdir(tmp_path) == []


def test_samples_without_a_result_are_nan_named_and_exit_1(inputs, tmp_path):
    counts = np.load(inputs / "counts.npy")
    counts[:, [5, 2500]] = 0.0  # dark counts: singular systems
    counts[:, 7] = np.nan  # a missing measurement is no failure
    np.save(tmp_path / "counts.npy", counts)
    output = tmp_path / "xyz.npy"
    completed = example("dask_estimate.py", "--workers", 1, "--partition-size", 1000,
                        tmp_path / "counts.npy", "-o", output)
    assert completed.returncode == 1
    assert completed.stderr.endswith(
        f"dask_estimate.py: 2 samples without a result (NaN in {output}): 5, 2500\n")
    result = np.load(output)
    assert np.isnan(result).any(axis=0).nonzero()[0].tolist() == [5, 7, 2500]
    kept = np.delete(np.arange(SAMPLES), [5, 7, 2500])
    np.testing.assert_array_equal(result[:, kept], quenzel.resp_to_xyz(
        example_data.cie1931_cmfs(), example_data.training_database(),
        example_data.example_sensor(), counts[:, kept]))


@pytest.mark.parametrize("name", ["delta_e.npy", "delta_e.csv"])
def test_a_result_that_cannot_be_written_is_one_line_and_leaves_nothing(inputs, tmp_path, name):
    # A file size limit below the result's size stands for a full disk: the
    # result file is given its blocks before any partition runs (a sparse
    # memory map would die of SIGBUS where the disk fills); the CSV's text
    # fails as it is written.
    import resource
    limit = 4096 if name.endswith(".npy") else 30_000

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    output = tmp_path / name
    completed = subprocess.run(command(
        "dask_delta_e.py", "--workers", 1, "--reference", inputs / "reference.npy", "--test",
        inputs / "test.npy", "--lux", inputs / "lux.npy", "-o", output),
        capture_output=True, text=True, timeout=90, preexec_fn=limited)
    # One line for the failure (after the cluster's timing, once the CSV is
    # written after the partitions), no traceback, nothing left behind.
    lines = completed.stderr.splitlines()
    assert completed.returncode == 1 and "Traceback" not in completed.stderr
    assert lines[-1] == f"dask_delta_e.py: {output}: cannot write the result: File too large"
    assert all(line.startswith(f"{SAMPLES} samples in ") for line in lines[:-1])
    assert os.listdir(tmp_path) == []
