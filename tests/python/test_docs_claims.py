"""The limits and defaults that the guide states, checked against the functions."""

import inspect
import math
import re
from pathlib import Path

import pytest

import velmara

ERRORS_PAGE = Path(__file__).resolve().parents[2] / "docs" / "guide" / "errors.rst"
REFERENCE = [1] * 14 + [0] * 2 + [1] * 2 + [0] * 62
JUDGED = [1] * 14 + [1] * 2 + [0] * 2 + [0] * 62
CODINGS = {"gold": REFERENCE, "a": JUDGED, "b": REFERENCE[::-1]}

# A small valid call of each function in the table, taking the argument under test.
CALLS = {
    "evaluate": lambda **kw: velmara.evaluate(REFERENCE, JUDGED, **kw),
    "compare": lambda **kw: velmara.compare(REFERENCE, JUDGED, REFERENCE[::-1], **kw),
    "evaluate_coders": lambda **kw: velmara.evaluate_coders(CODINGS, "gold", **kw),
    "compare_coders": lambda **kw: velmara.compare_coders(CODINGS, "gold", **kw),
    "prevalence": lambda **kw: velmara.prevalence(REFERENCE, JUDGED, population=(20, 100),
                                                  **kw),
    "bootstrap_metrics": lambda **kw: velmara.bootstrap_metrics(14, 2, 2, 62, 80, **kw),
    "p_diff": lambda **kw: velmara.p_diff(14, 2, 2, 62, 10, 5, 5, 60, 80, "accuracy", **kw),
    "metrics_range": lambda **kw: velmara.metrics_range(14, 2, 2, 62, 1000, 0.2, **kw),
    "hyper_range": lambda **kw: velmara.hyper_range(5, 20, 100, **kw),
    "n_diff2": lambda **kw: velmara.n_diff2(14, 2, 2, 62, 10, 5, 5, 60, "accuracy", 1000,
                                            d=0.3, **kw),
    "ps_proportion": lambda **kw: velmara.ps_proportion(0.8, **kw),
    "ps_est_proportion": lambda **kw: velmara.ps_est_proportion(30, **kw),
    "ps_kappa": lambda **kw: velmara.ps_kappa(0.5, 0.3, **kw),
    "ps_est_kappa": lambda **kw: velmara.ps_est_kappa(30, 0.3, **kw),
    "rho": lambda **kw: velmara.rho(0.8, 0.2, 80, **kw),
    "rho_test": lambda **kw: velmara.rho_test(REFERENCE, JUDGED, **kw),
}


def documented_limits():
    """The rows of the guide's table of levels and resamples."""
    text = ERRORS_PAGE.read_text()
    table = text.split(":name: limits-of-levels-and-resamples", 1)[1]
    rows = re.findall(r"^ +`(\w+)` +``(\w+)`` +(\S.*?) {2,}(\S+)$", table, re.MULTILINE)
    assert rows, "the table of limits is missing from errors.rst"
    return rows


ROWS = documented_limits()


def test_every_function_of_the_table_has_a_call():
    assert {function for function, *_ in ROWS} <= set(CALLS)


@pytest.mark.parametrize("function, argument, accepted, default", ROWS,
                         ids=[f"{row[0]}-{row[1]}" for row in ROWS])
def test_the_stated_limits_and_default_are_the_functions(function, argument, accepted,
                                                         default):
    parameter = inspect.signature(getattr(velmara, function)).parameters[argument]
    assert parameter.default == (int(default) if argument in ("n_bootstrap", "replicates")
                                 else float(default))
    call = CALLS[function]
    parameters = inspect.signature(getattr(velmara, function)).parameters
    least = re.fullmatch(r"at least (\d+)", accepted)
    if least:
        lowest = int(least.group(1))
        accepted_values, refused_values = [lowest], [lowest - 1]
    else:
        opening, low, high, closing = re.fullmatch(r"([(\[])(\S+), (\S+)([)\]])",
                                                   accepted).groups()
        low, high = float(low), float(high)
        inside = [low + 1e-9 * (high - low), high - 1e-9 * (high - low)]
        accepted_values = inside + [value for value, closed in ((low, opening == "["),
                                                                (high, closing == "]"))
                                    if closed]
        refused_values = [value for value, closed in ((low, opening == "["),
                                                      (high, closing == "]")) if not closed]
        refused_values += [math.nextafter(low, -math.inf), math.nextafter(high, math.inf)]
    # Few resamples where they are not the argument under test.
    small = {name: 50 for name in ("n_bootstrap", "replicates")
             if name != argument and name in parameters}
    for value in accepted_values:
        call(**small, **{argument: value})
    for value in refused_values:
        with pytest.raises(ValueError, match=rf"^{function}: {argument} must be"):
            call(**small, **{argument: value})


@pytest.mark.parametrize("function", ["evaluate", "compare", "prevalence"])
def test_a_level_a_rounding_short_of_1_is_refused_in_the_functions_name(function):
    with pytest.raises(ValueError, match=rf"^{function}: conf_level must be in \(0, 1\)"):
        CALLS[function](conf_level=math.nextafter(1.0, 0.0))
