"""Computations release the GIL: Python threads run them at once, with the
same results as one thread."""

import sys
import threading

import numpy as np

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
        expected[strength] = quenzel.apply_adaptation(xyz)

    def configure():
        for _ in range(200):
            for strength in (0.2, 0.6):
                quenzel.configure_adaptation(strength)

    def apply():
        return [quenzel.apply_adaptation(xyz) for _ in range(400)]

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
    for i, (white, lines) in enumerate(results):
        if i % 2:
            assert white is None and lines == ["quenzel: Failed to clip to polygon."]
        else:
            assert white is not None and lines == []
