"""quenzel.dask: the functions over sample sets on dask arrays, lazy, equal
bit for bit to one numpy call however the samples are chunked, on the
threaded scheduler, on a local cluster of worker processes and on a
scheduler and workers started as their own processes."""

import os
import subprocess
import sys
import time

import numpy as np
import pytest

import quenzel

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
import quenzel.dask as qd  # noqa: E402

SAMPLES = 2 * 4096 + 1001  # more than one block of the library's pool per chunk


@pytest.fixture(scope="module")
def sets(cmfs, sensor, training, xyz_pairs, counts):
    reference, test, lux = (np.resize(v, v.shape[:-1] + (SAMPLES,)) for v in xyz_pairs)
    test = test.copy()
    test[:, 17] = np.nan  # a missing measurement stays NaN
    return {
        "reference": reference, "test": test, "lux": lux,
        "reference_lab": quenzel.xyz_to_lab(reference), "test_lab": quenzel.xyz_to_lab(test),
        "xyy": quenzel.xyz_to_xyy(reference),
        "counts": np.resize(counts, (counts.shape[0], SAMPLES)),
        "training_counts": quenzel.generate_training_counts(sensor, training),
        "training_xyzs": quenzel.generate_training_xyzs(cmfs, training),
    }


def calls(cmfs, sensor, training):
    """name: (dask function, numpy function, argument names, keywords)."""
    spectra = (cmfs, training, sensor)
    return {
        "delta_e_plus": (qd.delta_e_plus, quenzel.delta_e_plus,
                         ("reference", "test", "lux"), {}),
        "delta_e_plus_lab": (qd.delta_e_plus_lab, quenzel.delta_e_plus_lab,
                             ("reference_lab", "test_lab", "lux"), {}),
        "delta_e_2000": (qd.delta_e_2000, quenzel.delta_e_2000,
                         ("reference_lab", "test_lab"), {}),
        "xyz_to_lab": (qd.xyz_to_lab, quenzel.xyz_to_lab, ("test",), {"normalize": True}),
        "util_xyz_to_lab": (qd.util_xyz_to_lab, quenzel.util_xyz_to_lab, ("test",), {}),
        "lab_to_xyz": (qd.lab_to_xyz, quenzel.lab_to_xyz, ("test_lab",), {}),
        "xyz_to_xyy": (qd.xyz_to_xyy, quenzel.xyz_to_xyy, ("test",), {}),
        "xyy_to_xyz": (qd.xyy_to_xyz, quenzel.xyy_to_xyz, ("xyy",), {}),
        "xyz_to_cct_duv": (qd.xyz_to_cct_duv, quenzel.xyz_to_cct_duv, ("reference",), {}),
        "resp_to_xyz": (lambda c, **k: qd.resp_to_xyz(*spectra, c, **k),
                        lambda c, **k: quenzel.resp_to_xyz(*spectra, c, **k), ("counts",), {}),
        "estimate_xyz_from_responses": (
            lambda c, t, x, **k: qd.estimate_xyz_from_responses(c, t, x, **k),
            lambda c, t, x, **k: quenzel.estimate_xyz_from_responses(c, t, x, **k),
            ("counts", "training_counts", "training_xyzs"), {}),
        "apply_adaptation": (qd.apply_adaptation, quenzel.apply_adaptation, ("reference",), {}),
    }


NAMES = sorted(calls(None, None, None))


def chunked(value, layout_axis, chunk):
    """A (C, N) set as a dask array in the layout of axis=layout_axis, its
    samples in chunks of `chunk` (and its components split too)."""
    value = np.asarray(value)
    if value.ndim == 1 or value.shape[1] != SAMPLES:
        return value  # a table that travels with the graph
    if layout_axis == -1:
        return da.from_array(value.T, chunks=(chunk, 2))
    return da.from_array(value, chunks=(2, chunk))


def lux_or_set(name, value, axis, chunk):
    if name == "lux":
        return da.from_array(value, chunks=chunk + 333)
    return chunked(value, axis, chunk)


def expected_and_lazy(name, cmfs, sensor, training, sets, axis, chunk, threads=1):
    dask_function, numpy_function, names, keywords = calls(cmfs, sensor, training)[name]
    numpy_arguments = [sets[n].T if axis == -1 and sets[n].ndim == 2 and
                       sets[n].shape[1] == SAMPLES else sets[n] for n in names]
    expected = numpy_function(*numpy_arguments, axis=axis, **keywords)
    lazy = dask_function(*(lux_or_set(n, sets[n], axis, chunk) for n in names), axis=axis,
                         threads=threads, **keywords)
    return expected, lazy


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("axis, chunk", [(0, 1000), (-1, 4096), (0, SAMPLES)])
def test_each_function_equals_one_call_on_any_chunks(name, axis, chunk, cmfs, sensor, training,
                                                      sets):
    quenzel.configure_adaptation(0.4, True)
    expected, lazy = expected_and_lazy(name, cmfs, sensor, training, sets, axis, chunk)
    assert isinstance(lazy, da.Array) and lazy.shape == expected.shape
    result = lazy.compute()
    assert result.tobytes() == expected.tobytes()


def test_functions_are_lazy_until_computed(sets):
    seen = []

    def watched(block):
        seen.append(block.shape)
        return block

    reference = da.from_array(sets["reference"], chunks=(3, 3000)).map_blocks(
        watched, meta=np.empty((0, 0)))
    lazy = qd.delta_e_plus(reference, sets["test"], 40.0)
    assert seen == []
    assert lazy.compute().tobytes() == quenzel.delta_e_plus(sets["reference"], sets["test"],
                                                            40.0).tobytes()
    assert len(seen) == 4


@pytest.mark.parametrize("name, axis", [("delta_e_plus", 0), ("xyz_to_lab", -1)])
def test_each_chunk_is_handed_to_its_call_in_place(name, axis, sets, monkeypatch):
    # A copy of every input chunk before its call costs as much as delta E
    # plus itself on a worker.
    sources = [sets[n] if axis == 0 else sets[n].T for n in ("reference", "test")]
    sources.append(sets["lux"])
    read = []
    function = getattr(quenzel._functions, name)
    monkeypatch.setattr(quenzel._functions, name,
                        lambda *blocks, **keywords: read.append(blocks) or function(*blocks,
                                                                                    **keywords))
    chunks = (3, 4000) if axis == 0 else (4000, 3)
    lazy = getattr(qd, name)(*(da.from_array(s, chunks=chunks if s.ndim == 2 else 4000)
                               for s in sources[:3 if name == "delta_e_plus" else 1]), axis=axis)
    lazy.compute(scheduler="sync")
    assert len(read) == 3
    for blocks in read:
        assert all(any(np.shares_memory(block, s) for s in sources) for block in blocks)


def test_samples_that_give_no_result_are_nan_and_the_others_their_one_call_values(
        cmfs, sensor, training, sets):
    quenzel.configure_adaptation(0.5)
    ambient = sets["reference"].copy()
    ambient[:, [5, 7000]] = 0.0  # lights off: no clipping
    adapted = qd.apply_adaptation(da.from_array(ambient, chunks=(3, 2500))).compute()
    assert np.isnan(adapted).any(axis=0).nonzero()[0].tolist() == [5, 7000]
    kept = np.delete(np.arange(SAMPLES), [5, 7000])
    np.testing.assert_array_equal(adapted[:, kept], quenzel.apply_adaptation(ambient[:, kept]))

    counts = sets["counts"].copy()
    counts[:, 300] = 0.0  # dark counts: a singular system
    estimate = qd.resp_to_xyz(cmfs, training, sensor, da.from_array(counts, chunks=(5, 4000)))
    estimate = estimate.compute()
    assert np.isnan(estimate).any(axis=0).nonzero()[0].tolist() == [300]
    kept = np.delete(np.arange(SAMPLES), 300)
    np.testing.assert_array_equal(estimate[:, kept],
                                  quenzel.resp_to_xyz(cmfs, training, sensor, counts[:, kept]))


def test_broadcasting_and_multi_dimensional_samples_follow_the_numpy_api(sets):
    reference = sets["reference"][:, :1200].T.reshape(40, 30, 3)
    test = sets["test"][:, :30].T  # (30, 3): one test per column of reference
    expected = quenzel.delta_e_plus(reference, test, 25.0, axis=-1)
    lazy = qd.delta_e_plus(da.from_array(reference, chunks=(7, 11, 3)), test, 25.0, axis=-1)
    assert lazy.shape == (40, 30)
    assert lazy.compute().tobytes() == expected.tobytes()


@pytest.mark.parametrize("call, error, words", [
    (lambda s: qd.delta_e_plus(s["reference"], s["test"][:, 1:], s["lux"]), ValueError,
     "the samples do not broadcast together"),
    (lambda s: qd.xyz_to_lab(s["counts"]), ValueError,
     "xyz has shape (5, 9193), but axis=0 must hold its 3 components"),
    (lambda s: qd.xyz_to_lab(s["reference"], axis=2), ValueError, "has no axis 2"),
    (lambda s: qd.xyz_to_lab(s["reference"], threads=0), ValueError, "threads=0"),
    (lambda s: qd.apply_adaptation(s["reference"], strength=1.5), quenzel.ValueRangeException,
     "instead saw 1.500000"),
    (lambda s: qd.xyz_to_lab(da.from_array(s["reference"])[:, da.from_array(s["lux"]) > 20]),
     ValueError, "compute_chunk_sizes()"),
])
def test_shapes_that_do_not_fit_are_refused_when_called(call, error, words, sets):
    with pytest.raises(error, match=__import__("re").escape(words)):
        call(sets)


def test_the_configuration_is_the_callers_or_the_one_given(sets):
    quenzel.configure_adaptation(0.3)
    at_0_3 = qd.apply_adaptation(sets["reference"])
    given = qd.apply_adaptation(sets["reference"], strength=0.7, use_ksf_offset=True)
    quenzel.configure_adaptation(0.7, True)
    # The graph keeps the configuration it was made with.
    assert at_0_3.compute().tobytes() != given.compute().tobytes()
    assert given.compute().tobytes() == quenzel.apply_adaptation(sets["reference"]).tobytes()
    quenzel.configure_adaptation(0.3)
    assert at_0_3.compute().tobytes() == quenzel.apply_adaptation(sets["reference"]).tobytes()


def on_client(client, cmfs, sensor, training, sets):
    """Computes delta E plus, the estimate and the adaptation (configured
    here only: the workers are fresh processes) on `client`; asserts each
    equals one call here."""
    quenzel.configure_adaptation(0.6, True)
    for name in ("delta_e_plus", "resp_to_xyz", "apply_adaptation", "xyz_to_cct_duv"):
        expected, lazy = expected_and_lazy(name, cmfs, sensor, training, sets, 0, 2000,
                                           threads=2)
        assert client.compute(lazy).result().tobytes() == expected.tobytes(), name
    # The work ran in the workers, not here.
    assert all(pid != os.getpid() for pid in client.run(os.getpid).values())


def test_a_local_cluster_of_processes_equals_one_call(cmfs, sensor, training, sets):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        on_client(client, cmfs, sensor, training, sets)


def test_a_scheduler_and_workers_of_their_own_equal_one_call(cmfs, sensor, training, sets,
                                                             tmp_path):
    # As on a real cluster: the `dask scheduler` and `dask worker` programs,
    # each a process of its own, found through a scheduler file.
    scheduler_file = tmp_path / "scheduler.json"
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [os.path.dirname(os.path.dirname(quenzel.__file__)), os.environ.get("PYTHONPATH", "")]))
    programs = [
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--dashboard-address", ":0", "--scheduler-file", str(scheduler_file)],
        [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
         str(scheduler_file), "--nworkers", "2", "--nthreads", "1", "--no-dashboard"],
    ]
    processes = [subprocess.Popen(programs[0], env=environment, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        processes.append(subprocess.Popen(programs[1], env=environment,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        with distributed.Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            on_client(client, cmfs, sensor, training, sets)
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in reversed(processes):
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
