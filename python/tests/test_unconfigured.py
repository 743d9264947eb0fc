"""Before any configuration, applying the adaptation is no result. This file
runs in an interpreter of its own: the configuration is process-wide."""

import quenzel


def test_applying_before_any_configuration_is_no_result():
    assert quenzel.apply_adaptation([[95.05], [100.0], [108.9]]) is None
    quenzel.configure_adaptation(0.0)
    assert quenzel.apply_adaptation([[95.05], [100.0], [108.9]]) is not None
