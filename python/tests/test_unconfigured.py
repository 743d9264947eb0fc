"""Before any configuration, applying the adaptation raises. This file runs
in an interpreter of its own: the configuration is process-wide."""

import pytest

import quenzel


def test_applying_before_any_configuration_raises():
    with pytest.raises(RuntimeError, match="call configure_adaptation"):
        quenzel.apply_adaptation([[95.05], [100.0], [108.9]])
    quenzel.configure_adaptation(0.0)
    assert quenzel.apply_adaptation([[95.05], [100.0], [108.9]]) is not None
