"""Per-unit calibration: a simulated unit's gains come back from its counts
under a few lights, the calibrated unit evaluates like a perfect one under
lights outside the calibration, the matrix fit is numpy's least squares, and
what cannot be fitted is refused."""

import numpy as np
import pytest

import quenzel
from quenzel import example_data

UNIT_GAINS = np.array([1.04, 0.98, 1.00, 1.02, 0.97])
# Eight calibration lights of different kinds and levels (indices into the
# CIE illuminants): A, D50, D65, FL2, FL11, HP1, LED-B3, LED-RGB1.
CALIBRATION_NAMES = ["A", "D50", "D65", "FL2", "FL11", "HP1", "LED-B3", "LED-RGB1"]


@pytest.fixture(scope="module")
def lights():
    spectra, names = example_data.cie_illuminants(), example_data.cie_illuminant_names()
    return spectra, names


@pytest.fixture(scope="module")
def predicted(sensor, lights):
    """The nominal sensor's counts of every CIE light (5 x 47)."""
    return quenzel.generate_training_counts(sensor, lights[0])


def unit_counts(predicted, noise, seed):
    rng = np.random.default_rng(seed)
    return predicted * UNIT_GAINS[:, None] * (1 + rng.normal(0, noise, predicted.shape))


def calibration_columns(names):
    return [names.index(name) for name in CALIBRATION_NAMES]


@pytest.mark.parametrize("seed", range(10))
def test_gains_come_back_within_half_a_percent(predicted, lights, seed):
    columns = calibration_columns(lights[1])
    levels = np.logspace(1, 4, len(columns))  # 10 lx to 10000 lx
    measured = unit_counts(predicted[:, columns], 0.002, seed) * levels
    fit = quenzel.calibrate_gains(measured, predicted[:, columns] * levels)
    np.testing.assert_allclose(fit.gains, UNIT_GAINS, rtol=0.005)
    assert fit.residuals.shape == (5, 8)
    assert np.abs(fit.residuals).max() < 0.01


def delta_e_plus(estimate, reference):
    return quenzel.delta_e_plus(reference, estimate, reference[1])


def test_a_calibrated_unit_evaluates_close_to_a_perfect_one(cmfs, sensor, training, predicted,
                                                            lights):
    # Calibrated under 8 lights, evaluated under the 39 others. The
    # estimation's training set (the built-in one) holds the CIE lights: what
    # is measured here is how close the calibration brings the unit to the
    # nominal sensor, against the nominal sensor's own errors on the same set.
    spectra, names = lights
    columns = calibration_columns(names)
    held_out = [j for j in range(len(names)) if j not in columns]
    reference = quenzel.spectra_to_xyz(cmfs, spectra)[:, held_out]
    measured_all = unit_counts(predicted, 0.002, 99)
    fit = quenzel.calibrate_gains(measured_all[:, columns], predicted[:, columns])

    def evaluate(counts):
        estimate = quenzel.resp_to_xyz(cmfs, training, sensor, counts[:, held_out])
        d = delta_e_plus(estimate, reference)
        return d.mean(), np.percentile(d, 95)

    perfect = evaluate(predicted)
    uncalibrated = evaluate(measured_all)
    calibrated = evaluate(quenzel.apply_calibration(measured_all, gains=fit.gains))
    for before, after, ideal in zip(uncalibrated, calibrated, perfect):
        assert after <= before / 2, (uncalibrated, calibrated, perfect)
        assert after - ideal <= (before - ideal) / 4, (uncalibrated, calibrated, perfect)


def weighted_lstsq(counts, xyz):
    """numpy's least squares of XYZ / Y on counts / Y."""
    design = (counts / xyz[1]).T
    solution, *_ = np.linalg.lstsq(design, (xyz / xyz[1]).T, rcond=None)
    return solution.T


def test_the_matrix_fits_its_lights_as_numpys_least_squares(cmfs, predicted, lights):
    spectra, names = lights
    columns = calibration_columns(names)
    xyz = quenzel.spectra_to_xyz(cmfs, spectra)[:, columns] * np.logspace(1, 4, 8)
    counts = unit_counts(predicted[:, columns], 0.002, 5) * np.logspace(1, 4, 8)
    fit = quenzel.calibrate_matrix(counts, xyz)
    expected = weighted_lstsq(counts, xyz)
    np.testing.assert_allclose(fit.matrix, expected, rtol=1e-8, atol=1e-12 * np.abs(expected).max())
    np.testing.assert_allclose(fit.residuals, (fit.matrix @ counts - xyz) / xyz[1], atol=1e-12)
    design = (counts / xyz[1]).T
    assert fit.condition == pytest.approx(np.linalg.cond(design / np.linalg.norm(design, axis=0)),
                                          rel=1e-8)
    # The other layout gives the same fit, residuals in its layout.
    other = quenzel.calibrate_matrix(counts.T, xyz.T, axis=-1)
    np.testing.assert_array_equal(other.matrix, fit.matrix)
    np.testing.assert_array_equal(other.residuals, fit.residuals.T)
    np.testing.assert_allclose(quenzel.apply_calibration(counts, matrix=fit.matrix),
                               fit.matrix @ counts, rtol=1e-14)
    np.testing.assert_allclose(quenzel.apply_calibration(counts.T, matrix=fit.matrix, axis=-1),
                               (fit.matrix @ counts).T, rtol=1e-14)


def test_lights_too_alike_are_refused_with_their_condition_number(predicted):
    counts = predicted[:, [0]] * [1.0, 2.0, 3.0, 4.0, 5.0]
    xyz = np.array([[95.0], [100.0], [108.0]]) * [1.0, 2.0, 3.0, 4.0, 5.0]
    with pytest.raises(quenzel.QZLError, match="condition number .* above the limit 10000") as e:
        quenzel.calibrate_matrix(counts, xyz, axis=0)
    assert e.value.code == quenzel.ErrorCode.ILL_CONDITIONED


@pytest.mark.parametrize("call, error, message", [
    (lambda p: quenzel.calibrate_gains(p, p[:, :3]), ValueError, "hold different lights"),
    (lambda p: quenzel.calibrate_gains(p[:4], p), ValueError, "with 4 channels on axis 0"),
    (lambda p: quenzel.calibrate_gains(p * [[1], [1], [0], [1], [1]], p),
     quenzel.ValueRangeException, "Channel 2 does not respond"),
    (lambda p: quenzel.calibrate_gains(p * np.r_[np.ones(46), 0.0], p),
     quenzel.ValueRangeException, "Light 46 is dark: its measured counts are all 0."),
    (lambda p: quenzel.calibrate_matrix(p[:, :4], np.ones((3, 4))),
     quenzel.MatrixDimensionException,
     r"at least as many lights as channels to fit a 3 x 5 matrix; instead saw 4 lights"),
    (lambda p: quenzel.calibrate_matrix(p, np.ones((4, 47))), ValueError,
     r"axis=0 must hold its 3 components"),
    (lambda p: quenzel.apply_calibration(p, gains=[1.0] * 4), ValueError,
     r"axis=0 must hold its 4 components"),
    (lambda p: quenzel.apply_calibration(p, gains=[1.0, 1, 1, 1, -1]),
     quenzel.ValueRangeException, "Gain 4 is -1; gains are positive and finite."),
    (lambda p: quenzel.apply_calibration(p), ValueError, "gains= or matrix=, exactly one"),
    (lambda p: quenzel.apply_calibration(p, matrix=np.ones((5, 3))), ValueError,
     r"matrix has shape \(5, 3\); expected \(3, K\)"),
])
def test_what_cannot_be_fitted_or_applied_is_refused(predicted, call, error, message):
    with pytest.raises(error, match=message):
        call(predicted)
