// The quenzel command's built-in example data, for quenzel.example_data: the
// command's own code, so that both give the same spectra bit for bit.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Bindings.h"
#include "Conversions.h"
#include "exampledata/BuiltinData.h"
#include "fileio/CommandError.h"

namespace pybind11::detail {

// A grid is a (min, max, step) tuple of numbers, in nm.
template <> struct type_caster<quenzel::cli::Grid> {
    PYBIND11_TYPE_CASTER(quenzel::cli::Grid, const_name("tuple[float, float, float]"));
    bool load(handle source, bool convert) {
        make_caster<std::tuple<double, double, double>> values;
        if (!values.load(source, convert)) {
            return false;
        }
        const auto [min, max, step] = cast_op<std::tuple<double, double, double>>(values);
        value = quenzel::cli::Grid{min, max, step};
        return true;
    }
};

} // namespace pybind11::detail

namespace quenzel::python {

namespace {

using namespace pybind11::literals;
using cli::Grid;
using cli::NamedSpectra;

using Named = std::tuple<SpectraRef, std::vector<std::string>>;

// The command reports a table it cannot read or a spectrum it cannot add as
// a CommandError naming the file; here that is a ValueError with the same
// text.
template <typename Make> Named named(Make&& make) {
    try {
        NamedSpectra result = std::forward<Make>(make)();
        return {std::move(result.spectra), std::move(result.names)};
    } catch (const cli::CommandError& error) {
        throw py::value_error(error.what());
    }
}

} // namespace

void bindExampleData(py::module_& module) {
    module.def(
        "_builtin_cmfs",
        [](const Grid& grid, const std::string& directory) {
            return named([&] { return NamedSpectra{cli::builtinCMFs(grid, directory), {}}; });
        },
        "grid"_a, "directory"_a, WithoutGIL());
    module.def(
        "_builtin_illuminants",
        [](const Grid& grid, const std::string& directory) {
            return named([&] { return cli::builtinIlluminants(grid, directory); });
        },
        "grid"_a, "directory"_a, WithoutGIL());
    module.def(
        "_example_sensor",
        [](const Grid& grid) { return named([&] { return cli::exampleSensor(grid); }); }, "grid"_a,
        WithoutGIL());
    module.def(
        "_planckian_radiators",
        [](const Grid& grid, double fromKelvin, double toKelvin, double stepKelvin) {
            return named(
                [&] { return cli::planckianRadiators(grid, fromKelvin, toKelvin, stepKelvin); });
        },
        "grid"_a, "from_kelvin"_a, "to_kelvin"_a, "step_kelvin"_a, WithoutGIL());
    module.def(
        "_builtin_training_database",
        [](const Grid& grid, const std::string& directory) {
            return named([&] { return cli::builtinTrainingDatabase(grid, directory); });
        },
        "grid"_a, "directory"_a, WithoutGIL());
}

} // namespace quenzel::python
