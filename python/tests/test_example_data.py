"""quenzel.example_data is the quenzel command's built-in data, bit for bit:
every built-in table through the command's simulate, and a simulate /
estimate round through both paths, on the default grid and another. The
command's counts are integrals (the library's training counts times the
grid step) and its estimate is fitted on training counts and XYZ (Y in lux)
on that scale."""

import os
import subprocess

import numpy as np
import pytest

import quenzel
from quenzel import example_data

COMMAND = os.environ.get("QUENZEL_COMMAND", "")
needs_command = pytest.mark.skipif(not COMMAND, reason="the quenzel command is not built")

GRIDS = [pytest.param(example_data.GRID, id="default"),
         pytest.param((400.0, 700.0, 10.0), id="400-700-10")]


def grid_option(grid):
    return "--grid=" + ",".join(repr(value) for value in grid)


def command(*arguments):
    run = subprocess.run([COMMAND, *arguments], capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    return run.stdout


def values(text):
    """The CSV output, one sample per line, as float64 columns in the
    library's layout (the command writes the shortest text that reads back
    to the same double)."""
    return np.array([[float(v) for v in line.split(",")] for line in text.splitlines()]).T


def one(spectra, index):
    row = np.asarray(spectra.spectral_data)[index: index + 1]
    return quenzel.Spectra.init_with_matrix(row, spectra.wavelength_min, spectra.wavelength_max,
                                            spectra.wavelength_step)


@needs_command
@pytest.mark.parametrize("grid", GRIDS)
def test_every_illuminant_and_the_sensor_are_the_commands(grid):
    illuminants, names = example_data.cie_illuminants(grid), example_data.cie_illuminant_names()
    sensor = example_data.example_sensor(grid)
    assert len(names) == illuminants.num_populated_spectra > 10
    for index, name in enumerate(names):
        expected = values(command("simulate", "--illuminant", name, grid_option(grid)))
        counts = quenzel.generate_training_counts(sensor, one(illuminants, index)) * grid[2]
        np.testing.assert_array_equal(counts, expected, err_msg=name)


@needs_command
@pytest.mark.parametrize("grid", GRIDS)
def test_a_simulate_estimate_round_is_the_commands_byte_for_byte(grid, tmp_path):
    # Every Planckian radiator of the training database as the light, so the
    # CMFs, the sensor and the whole training database take part.
    training = example_data.training_database(grid)
    sensor = example_data.example_sensor(grid)
    lights = np.asarray(example_data.planckian_radiators(grid).spectral_data)
    spectra_file = tmp_path / "lights.csv"
    spectra_file.write_text("\n".join(",".join(repr(v) for v in row) for row in lights) + "\n")
    counts_file = tmp_path / "counts.csv"
    counts_text = command("simulate", "--spectrum", str(spectra_file), grid_option(grid))
    counts_file.write_text(counts_text)
    light_spectra = quenzel.Spectra.init_with_matrix(lights, *grid)
    counts = quenzel.generate_training_counts(sensor, light_spectra) * grid[2]
    np.testing.assert_array_equal(counts, values(counts_text))
    estimate_text = command("estimate", "--counts", str(counts_file), grid_option(grid))
    training_counts = quenzel.generate_training_counts(sensor, training) * grid[2]
    training_xyz = quenzel.spectra_to_xyz(example_data.cie1931_cmfs(grid), training)
    estimate = quenzel.estimate_xyz_from_responses(counts, training_counts, training_xyz)
    assert estimate.tobytes() == values(estimate_text).tobytes()
    # The same estimate as the library's entry point's, on the lux scale.
    library = quenzel.resp_to_xyz(example_data.cie1931_cmfs(grid), training, sensor, counts)
    np.testing.assert_allclose(estimate, library * quenzel.CIE_KM / 1366.004, rtol=1e-9)


def test_the_tables_on_their_own_grid_are_the_files_values():
    table = np.genfromtxt(example_data.CMF_FILE, delimiter=",", skip_header=1)
    cmfs = example_data.cie1931_cmfs((table[0, 0], table[-1, 0], 1.0))
    np.testing.assert_array_equal(np.asarray(cmfs.spectral_data), table[:, 1:].T)
    with open(example_data.ILLUMINANT_FILE, encoding="ascii") as file:
        header = file.readline().strip().split(",")[1:]
    assert example_data.cie_illuminant_names() == header


@pytest.mark.parametrize("grid", [(380.0, 780.0, 0.0), (780.0, 380.0, 5.0), (float("-inf"), 780.0, 5.0),
                                  (380.0, float("nan"), 5.0), (380.0, 780.0), "380,780,5"])
def test_a_grid_that_is_not_one_is_refused(grid):
    with pytest.raises(ValueError, match="grid"):
        example_data.cie1931_cmfs(grid)


@pytest.mark.parametrize("kelvins", [(0.0, 1000.0, 10.0), (3000.0, 2000.0, 10.0),
                                     (2000.0, 3000.0, 0.0), (2000.0, float("inf"), 10.0)])
def test_temperatures_that_are_no_range_are_refused(kelvins):
    with pytest.raises(ValueError, match="kelvin"):
        example_data.planckian_radiators(example_data.GRID, *kelvins)


def test_tables_are_integrated_onto_a_coarser_grid_not_sampled():
    # The fluorescent tables (380-780 nm, lines one 5 nm sample wide) onto a
    # 20 nm grid keep their integral: the grid values weighted by their
    # intervals (half at the ends, where the tables end too) sum to the
    # tables' trapezoid integral. Point-sampling would miss the lines.
    fine = example_data.cie_illuminants((380.0, 780.0, 5.0))
    coarse = example_data.cie_illuminants((380.0, 780.0, 20.0))
    names = example_data.cie_illuminant_names()
    fine_data, coarse_data = np.asarray(fine.spectral_data), np.asarray(coarse.spectral_data)
    weights = np.full(coarse_data.shape[1], 20.0)
    weights[[0, -1]] = 10.0
    fluorescent = [k for k, name in enumerate(names) if name.startswith("FL")]
    assert len(fluorescent) > 10
    for k in fluorescent:
        integral = np.trapz(fine_data[k], dx=5.0)
        np.testing.assert_allclose(coarse_data[k] @ weights, integral, rtol=1e-12,
                                   err_msg=names[k])
        # Every fourth value alone (the 20 nm grid's wavelengths) misses 3 % to 33 %.
        sampled = np.trapz(fine_data[k][::4], dx=20.0)
        assert abs(sampled / integral - 1) > 0.03, names[k]


def test_spectra_from_file_reads_a_wavelength_table_as_the_command_does(tmp_path):
    # The package's own tables (a wavelength column, empty fields outside a
    # light's range) give the example data's spectra bit for bit.
    grid = (400.0, 700.0, 10.0)
    cmfs = quenzel.Spectra.from_file(example_data.CMF_FILE, *grid)
    np.testing.assert_array_equal(np.asarray(cmfs.spectral_data),
                                  np.asarray(example_data.cie1931_cmfs(grid).spectral_data))
    lights = quenzel.Spectra.from_file(example_data.ILLUMINANT_FILE, *grid)
    np.testing.assert_array_equal(np.asarray(lights.spectral_data),
                                  np.asarray(example_data.cie_illuminants(grid).spectral_data))
    ragged = tmp_path / "ragged.csv"
    ragged.write_text("wavelength,a\n400,1\n410\n")
    with pytest.raises(ValueError, match="ragged.csv:3"):
        quenzel.Spectra.from_file(ragged, *grid)


def test_spectra_has_no_constructor_but_says_which_factories_make_one():
    with pytest.raises(TypeError, match=r"Spectra\.from_file\(path, \.\.\.\), "
                                        r"Spectra\.init_with_capacity"):
        quenzel.Spectra()
