#!/usr/bin/env python3
"""Delta E plus and CIELAB of sample sets in both layouts, with broadcasting.

The library's layout holds the components as rows (3 x N); colour-science's
holds them last ((..., 3)). quenzel takes either, chosen by ``axis``, and
broadcasts the samples as numpy does.

    PYTHONPATH=build/release/python python3 examples/layouts.py
"""

import numpy as np
import numpy.typing as npt

import quenzel

Array = npt.NDArray[np.float64]


def main() -> None:
    # Four test lights in the (N, 3) layout against one reference white, at
    # one lux for all of them.
    white: Array = np.array([95.05, 100.0, 108.9])
    tests: Array = np.array([[100.0, 100.0, 100.0], [96.0, 100.0, 104.0],
                             [90.0, 100.0, 120.0], [95.05, 100.0, 108.9]])
    lux = 40.0
    delta_e: Array = quenzel.delta_e_plus(white, tests, lux, axis=-1)
    print("delta E plus, (N, 3) layout:", np.round(delta_e, 4))
    # The same sets as columns: the library's own layout, the default.
    same: Array = quenzel.delta_e_plus(white, tests.T, lux)
    assert np.array_equal(delta_e, same)
    # Leading dimensions are kept: a 2 x 2 grid of lights gives 2 x 2 values,
    # and a (2, 1) lux broadcasts over its columns.
    grid = tests.reshape(2, 2, 3)
    print("on a 2 x 2 grid:", np.round(quenzel.delta_e_plus(white, grid, [[20.0], [50.0]],
                                                            axis=-1), 4).tolist())
    lab: Array = quenzel.xyz_to_lab(grid, axis=-1)
    print("CIELAB of the grid has shape", lab.shape)


if __name__ == "__main__":
    main()
