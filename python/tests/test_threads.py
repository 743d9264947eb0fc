"""Computations release the GIL: Python threads run them at once, with the
same results as one thread."""

import inspect
import os
import re
import sys
import threading
import tracemalloc

import numpy as np
import pytest

import quenzel


def run_together(calls):
    """Runs every call on its own thread, all released at the same moment;
    returns their results in order."""
    start = threading.Barrier(len(calls))
    results = [None] * len(calls)
    errors = []

    def work(index, call):
        try:
            start.wait()
            results[index] = call()
        except BaseException as error:  # reported to the test below
            errors.append(error)

    threads = [threading.Thread(target=work, args=(i, call)) for i, call in enumerate(calls)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors
    return results


def test_two_threads_give_the_results_of_one(cmfs, sensor, training, counts, xyz_pairs):
    reference, test, lux = xyz_pairs
    half = counts.shape[1] // 2
    estimate = quenzel.resp_to_xyz(cmfs, training, sensor, counts)
    delta_e = quenzel.delta_e_plus(reference, test, lux)

    # The two halves of one set at once, and two different computations at once.
    first, second = run_together([
        lambda: quenzel.resp_to_xyz(cmfs, training, sensor, counts[:, :half]),
        lambda: quenzel.resp_to_xyz(cmfs, training, sensor, counts[:, half:]),
    ])
    np.testing.assert_array_equal(np.hstack([first, second]), estimate)
    same_estimate, same_delta_e = run_together([
        lambda: quenzel.resp_to_xyz(cmfs, training, sensor, counts),
        lambda: quenzel.delta_e_plus(reference, test, lux),
    ])
    np.testing.assert_array_equal(same_estimate, estimate)
    np.testing.assert_array_equal(same_delta_e, delta_e)


def test_applications_run_while_the_strength_is_reconfigured():
    xyz = np.array([[95.05, 60.0, 30.0], [100.0, 50.0, 40.0], [108.9, 20.0, 80.0]])
    expected = {}
    for strength in (0.2, 0.6):
        quenzel.configure_adaptation(strength)
        expected[strength] = quenzel.apply_adaptation(xyz, axis=0)

    def configure():
        for _ in range(200):
            for strength in (0.2, 0.6):
                quenzel.configure_adaptation(strength)

    def apply():
        return [quenzel.apply_adaptation(xyz, axis=0) for _ in range(400)]

    _, first, second = run_together([configure, apply, apply])
    # Every application saw one whole configuration, never a mix of two.
    for result in first + second:
        assert any(np.array_equal(result, value) for value in expected.values())


def runs_without_the_gil(call):
    """Whether this thread gets to run while `call` runs on another. The
    switch interval is made so long that the interpreter never takes the GIL
    from a thread: this thread runs again only when the other one releases
    the GIL, which a computation that keeps it does only once it is done."""
    started, done = threading.Event(), threading.Event()

    def work():
        started.set()
        call()
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        thread = threading.Thread(target=work)
        thread.start()
        started.wait()
        overlapped = not done.is_set()
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    return overlapped


def test_computations_release_the_gil(cmfs, sensor, training, counts, xyz_pairs):
    # 100000 to 200000 samples: long enough (tens of milliseconds) to be
    # caught running.
    many_counts = np.tile(counts, 25)
    reference, test, lux = (np.tile(values, 40) for values in xyz_pairs)
    quenzel.configure_adaptation(0.5)
    for call in [lambda: quenzel.resp_to_xyz(cmfs, training, sensor, many_counts),
                 lambda: quenzel.delta_e_plus(reference, test, lux),
                 lambda: quenzel.apply_adaptation(reference)]:
        assert runs_without_the_gil(call)


def test_the_gil_check_catches_a_call_that_keeps_the_gil():
    # A builtin summing in C keeps the GIL from start to end.
    assert not runs_without_the_gil(lambda: sum(range(5_000_000)))


def test_diagnostic_lines_belong_to_the_thread_that_wrote_them():
    quenzel.configure_adaptation(0.5)
    good = np.array([[95.05], [100.0], [108.9]])
    bad = np.array([[0.0], [0.0], [0.0]])
    compiled = quenzel._quenzel

    def apply(xyz):
        return lambda: (compiled.apply_adaptation(xyz), compiled._take_diagnostics())

    results = run_together([apply(bad if i % 2 else good) for i in range(8)])
    for i, ((white, failed), lines) in enumerate(results):
        if i % 2:
            assert list(failed) == [0] and np.isnan(white).all()
            assert lines and set(lines) == {"quenzel: Failed to clip to polygon."}
        else:
            assert list(failed) == [] and lines == []


# Three whole column blocks of the library's pool and a short one.
BLOCKED = 3 * 4096 + 77


@pytest.fixture(scope="module")
def blocked_sets(counts, xyz_pairs):
    """Sets of BLOCKED samples with a NaN sample among them: XYZ reference
    and test, lux, their Lab and xyY, and sensor counts."""
    reference, test, lux = (np.resize(values, values.shape[:-1] + (BLOCKED,))
                            for values in xyz_pairs)
    test = test.copy()
    test[:, 5000] = np.nan
    reference_lab = quenzel.xyz_to_lab(reference)
    return {
        "reference": reference, "test": test, "lux": lux,
        "reference_lab": reference_lab, "test_lab": quenzel.xyz_to_lab(test),
        "xyy": quenzel.xyz_to_xyy(reference),
        "counts": np.resize(counts, (counts.shape[0], BLOCKED)),
        # A sample per row, and a Lab set that stays inside the polygon's reach.
        "test_samples": test.T, "clip_lab": reference_lab * [[1.0], [0.2], [0.2]],
    }


def sample_set_calls(cmfs, sensor, training):
    """name: call(sets, threads) of every function over sample sets."""
    training_counts = quenzel.generate_training_counts(sensor, training)
    training_xyzs = quenzel.generate_training_xyzs(cmfs, training)
    polygon = quenzel.generate_adapted_polygon(0.5)
    lut = quenzel.generate_adapted_lut(0.5)
    return {
        "util_xyz_to_lab": lambda s, t: quenzel.util_xyz_to_lab(s["test"], threads=t),
        "xyz_to_lab": lambda s, t: quenzel.xyz_to_lab(s["test"], True, threads=t),
        "lab_to_xyz": lambda s, t: quenzel.lab_to_xyz(s["test_lab"], threads=t),
        "xyz_to_xyy": lambda s, t: quenzel.xyz_to_xyy(s["test_samples"], axis=-1, threads=t),
        "xyy_to_xyz": lambda s, t: quenzel.xyy_to_xyz(s["xyy"], threads=t),
        "xyz_to_cct_duv": lambda s, t: quenzel.xyz_to_cct_duv(s["test"], threads=t),
        "delta_e_plus": lambda s, t: quenzel.delta_e_plus(s["reference"], s["test"], s["lux"],
                                                          threads=t),
        "delta_e_plus_lab": lambda s, t: quenzel.delta_e_plus_lab(
            s["reference_lab"], s["test_lab"], s["lux"], threads=t),
        "delta_e_2000": lambda s, t: quenzel.delta_e_2000(s["reference_lab"], s["test_lab"],
                                                          threads=t),
        "resp_to_xyz": lambda s, t: quenzel.resp_to_xyz(cmfs, training, sensor, s["counts"],
                                                        threads=t),
        "estimate_xyz_from_responses": lambda s, t: quenzel.estimate_xyz_from_responses(
            s["counts"], training_counts, training_xyzs, threads=t),
        "apply_adaptation": lambda s, t: quenzel.apply_adaptation(s["reference"], threads=t),
        "compute_tandril_adapted_xyz": lambda s, t: quenzel.compute_tandril_adapted_xyz(
            s["reference"], polygon, lut, threads=t),
        "blackbody_clipping": lambda s, t: quenzel.blackbody_clipping(s["xyy"], threads=t),
        "polygon_clipping": lambda s, t: quenzel.polygon_clipping(polygon, s["clip_lab"],
                                                                  threads=t),
        "apply_adapting_lut": lambda s, t: quenzel.apply_adapting_lut(
            lut, s["reference_lab"], 0.5, -0.5, threads=t),
        "compute_display_white": lambda s, t: quenzel.compute_display_white(s["reference"],
                                                                            threads=t),
    }


@pytest.mark.parametrize("name", sorted(sample_set_calls(None, None, None)))
def test_threads_give_the_bits_of_one_thread(name, cmfs, sensor, training, blocked_sets):
    quenzel.configure_adaptation(0.5, True)
    call = sample_set_calls(cmfs, sensor, training)[name]
    one = call(blocked_sets, 1)
    assert one is not None and one.size >= BLOCKED
    # Matrix objects on one thread go whole to the library's function: the
    # bits of one call over the whole set, which the blocks must give.
    whole = call({key: quenzel.Matrix(np.ascontiguousarray(value))
                  for key, value in blocked_sets.items()}, 1)
    # (A lux Matrix is a 1 x N set: its result has that shape.)
    assert whole.size == one.size and whole.tobytes() == one.tobytes(), name
    for threads in (2, 3, 8, None):
        split = call(blocked_sets, threads)
        # Same bits, NaN included.
        assert split.shape == one.shape and split.tobytes() == one.tobytes(), (name, threads)


def test_the_default_is_one_thread_and_none_every_allowed_processor():
    assert quenzel.DEFAULT_THREADS == 1
    assert inspect.signature(quenzel.delta_e_plus).parameters["threads"].default == 1
    assert quenzel.allowed_thread_count() == len(os.sched_getaffinity(0))


@pytest.mark.parametrize("threads, error, words", [
    (0, ValueError, "threads=0: expected 1 to 4096"),
    (-2, ValueError, "threads=-2: expected 1 to 4096"),
    (5000, ValueError, "threads=5000: expected 1 to 4096"),
    (2.5, TypeError, "threads=2.5: expected a whole number"),
    (True, TypeError, "threads=True: expected a whole number"),
    ("4", TypeError, "threads='4': expected a whole number"),
])
def test_a_thread_count_that_is_not_one_is_refused(threads, error, words, xyz_pairs):
    reference, test, lux = xyz_pairs
    with pytest.raises(error, match=re.escape(words)):
        quenzel.delta_e_plus(reference, test, lux, threads=threads)
    with pytest.raises(error, match=re.escape(words)):
        quenzel.xyz_to_lab(reference, threads=threads)


def test_a_failure_on_threads_is_reported_as_on_one(cmfs, sensor, training, blocked_sets):
    # A sample whose clipping fails is NaN and the others as on one thread;
    # shapes that do not fit raise the library's own report.
    quenzel.configure_adaptation(0.5)
    ambient = blocked_sets["reference"].copy()
    ambient[:, 9000] = 0.0
    with pytest.warns(quenzel.QuenzelWarning,
                      match=r"1 of \d+ samples cannot be clipped .*\(9000,\)"):
        white = quenzel.apply_adaptation(ambient, threads=4)
    assert np.isnan(white[:, 9000]).all() and not np.isnan(np.delete(white, 9000, axis=1)).any()
    with pytest.warns(quenzel.QuenzelWarning):
        np.testing.assert_array_equal(quenzel.apply_adaptation(ambient, threads=1), white)
    with pytest.raises(quenzel.MatrixDimensionException, match="same number of samples"):
        quenzel.delta_e_plus(blocked_sets["reference"], blocked_sets["test"][:, 1:],
                             blocked_sets["lux"], threads=4)


def test_calls_on_threads_release_the_gil(xyz_pairs):
    reference, test, lux = (np.tile(values, 40) for values in xyz_pairs)
    assert runs_without_the_gil(lambda: quenzel.delta_e_plus(reference, test, lux, threads=4))


def layouts_in_place(values):
    """name: (array, axis, back) for `values` (components x samples, C
    order) in layouts that the compiled functions read in place (or, byte
    order and alignment, after numpy's copy); back(result) gives the result
    in the (3, N) layout."""
    same = (lambda result: result)
    doubled = np.repeat(values, 2, axis=1)
    big_endian = values.astype(">f8")
    unaligned = np.frombuffer(b"\0" + values.tobytes(), dtype=np.float64, offset=1,
                              count=values.size).reshape(values.shape)
    samples = values.shape[1]
    return {
        "samples as rows": (np.ascontiguousarray(values.T), -1, lambda r: r.T),
        "fortran": (np.asfortranarray(values), 0, same),
        "reversed": (values[:, ::-1], 0, lambda r: r[..., ::-1]),
        "every other": (doubled[:, ::2], 0, same),
        "big-endian": (big_endian, 0, same),
        "unaligned": (unaligned, 0, same),
        "three dimensions": (np.ascontiguousarray(values.T).reshape(7, samples // 7, -1), -1,
                             lambda r: r.reshape(samples, -1).T),
    }


@pytest.mark.parametrize("layout", ["samples as rows", "fortran", "reversed", "every other"])
@pytest.mark.parametrize("threads", [1, 4])
def test_a_float64_set_is_not_copied_by_numpy_in_any_layout(layout, threads, xyz_pairs):
    # numpy reports its own allocations to tracemalloc; a conversion of the
    # sets (a C-ordered copy, say) would show as their size.
    samples = BLOCKED + 4
    sets = [layouts_in_place(np.resize(values, (3, samples)))[layout]
            for values in xyz_pairs[:2]]
    lux = np.resize(xyz_pairs[2], samples)
    tracemalloc.start()
    try:
        quenzel.delta_e_plus(sets[0][0], sets[1][0], lux, axis=sets[0][1], threads=threads)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < sets[0][0].nbytes / 4


@pytest.mark.parametrize("layout", sorted(layouts_in_place(np.zeros((3, 7)))))
def test_sets_read_in_place_give_the_bits_of_a_contiguous_set(layout, cmfs, sensor, training,
                                                               counts, xyz_pairs):
    # Whole blocks and a short one, 7 x 1767 samples for the three dimensions.
    samples = BLOCKED + 4
    reference, test, lux = (np.resize(values, values.shape[:-1] + (samples,))
                            for values in xyz_pairs)
    count_set = np.resize(counts, (counts.shape[0], samples))
    quenzel.configure_adaptation(0.5, True)
    lux_layout = {"reversed": lux[::-1], "three dimensions": lux.reshape(7, -1)}

    def deltas(ref, tst, lux_set, axis, threads):
        return quenzel.delta_e_plus(ref, tst, lux_set, axis=axis, threads=threads).reshape(-1)

    calls = [
        (lambda s, axis, t: quenzel.xyz_to_lab(s, axis=axis, threads=t), test),
        (lambda s, axis, t: quenzel.apply_adaptation(s, axis=axis, threads=t), reference),
        (lambda s, axis, t: quenzel.resp_to_xyz(cmfs, training, sensor, s, axis=axis,
                                                threads=t), count_set),
    ]
    for threads in (1, 4):
        for call, values in calls:
            expected = call(values, 0, threads)
            array, axis, back = layouts_in_place(values)[layout]
            before = array.copy()
            got = back(call(array, axis, threads))
            assert got.shape == expected.shape and got.tobytes() == expected.tobytes()
            np.testing.assert_array_equal(array, before)
        expected = deltas(reference, test, lux, 0, threads)
        ref, axis, back = layouts_in_place(reference)[layout]
        tst, _, _ = layouts_in_place(test)[layout]
        got = deltas(ref, tst, lux_layout.get(layout, lux), axis, threads)
        if layout == "reversed":
            got = got[::-1]
        assert got.tobytes() == expected.tobytes(), (layout, threads)


def test_a_broadcast_reference_is_read_in_place(xyz_pairs):
    # One reference sample against every test (a stride of 0 in the library's
    # view) gives the bits of the reference repeated.
    _, test, lux = (np.resize(values, values.shape[:-1] + (BLOCKED,)) for values in xyz_pairs)
    reference = np.array([[95.05], [100.0], [108.9]])
    repeated = np.repeat(reference, BLOCKED, axis=1)
    for threads in (1, 4):
        expected = quenzel.delta_e_plus(repeated, test, lux, threads=threads)
        assert quenzel.delta_e_plus(reference, test, lux,
                                    threads=threads).tobytes() == expected.tobytes()
        assert quenzel.delta_e_plus(reference.T, test.T, lux, axis=-1,
                                    threads=threads).tobytes() == expected.tobytes()
