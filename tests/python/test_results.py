"""The result types as containers: read-only mappings and sequences, nothing inside
changeable, and plain Python numbers whatever the settings were given as."""

import copy
import json
import pickle
from fractions import Fraction

import numpy as np
import pytest

import velmara

REFERENCE = [1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0] * 5
CODINGS = {"gold": REFERENCE, "a": [1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0] * 5,
           "b": [1] * 30 + REFERENCE[30:], "c": [0] * 30 + REFERENCE[30:]}


@pytest.fixture(scope="module")
def evaluations():
    return velmara.evaluate_coders(CODINGS, "gold", n_bootstrap=50)


@pytest.fixture(scope="module")
def comparisons():
    return velmara.compare_coders(CODINGS, "gold", n_bootstrap=50)


def test_evaluations_are_a_read_only_mapping_of_the_coders(evaluations):
    assert list(evaluations) == ["a", "b", "c"] == list(evaluations.keys())
    assert len(evaluations) == 3 and "a" in evaluations and "gold" not in evaluations
    assert dict(evaluations.items()) == dict(evaluations.coders)
    assert evaluations.get("z") is None and evaluations["b"] is evaluations.coders["b"]
    with pytest.raises(KeyError):
        evaluations["z"]
    with pytest.raises(TypeError, match="cannot be changed"):
        evaluations.coders["x"] = 1
    with pytest.raises(TypeError):
        evaluations["x"] = 1


def test_comparisons_are_a_read_only_sequence(comparisons):
    pairs = [(c.a, c.b) for c in comparisons]
    assert pairs == [("a", "b"), ("a", "c"), ("b", "c")] and len(comparisons) == 3
    assert comparisons[0] is comparisons.comparisons[0] and comparisons[-1].b == "c"
    assert comparisons[1:] == comparisons.comparisons[1:]
    assert comparisons[0] in comparisons and comparisons.index(comparisons[2]) == 2
    with pytest.raises(IndexError):
        comparisons[3]


def test_an_evaluation_holds_its_metrics_by_name(evaluations):
    ev = evaluations["a"]
    assert "kappa" in ev and "b1" in ev and "baserate" in ev and ev.metrics[0] in ev
    assert "Kappa" not in ev and "tp" not in ev and 3 not in ev
    assert len(ev) == 8 == len(list(ev))


@pytest.mark.parametrize("change", [
    lambda r: setattr(r, "reference", "x"),
    lambda r: r.coders.update(x=1),
    lambda r: r.coders.pop("a"),
    lambda r: r.coders.clear(),
    lambda r: setattr(r["a"], "n_items", 1),
    lambda r: setattr(r["a"].metrics[0], "se", 1.0),
])
def test_nothing_inside_a_result_can_be_changed(evaluations, change):
    with pytest.raises((TypeError, AttributeError)):
        change(evaluations)
    assert evaluations.reference == "gold" and list(evaluations) == ["a", "b", "c"]


def test_results_survive_pickling_and_copies(evaluations, comparisons):
    for result in (evaluations, comparisons, evaluations["a"]):
        assert pickle.loads(pickle.dumps(result)) == result == copy.deepcopy(result)


@pytest.mark.parametrize("settings", [
    {"n_bootstrap": np.int64(50)},
    {"n_bootstrap": np.int32(50), "conf_level": np.float64(0.9)},
    {"conf_level": Fraction(9, 10), "N": np.int64(1000)},
    {"conf_level": np.float32(0.9), "N": np.uint16(1000), "baserate": Fraction(1, 2)},
    {"conf_level": np.float64(0.9), "N": 1000, "baserate": np.float64(0.5)},
])
def test_settings_become_plain_numbers_so_dict_is_json_and_text_renders(settings):
    ev = velmara.evaluate(REFERENCE, CODINGS["a"], **settings)
    for name in ("n_items", "N", "n_bootstrap"):
        assert type(getattr(ev, name)) in (int, type(None))
    for name in ("conf_level", "population_baserate"):
        assert type(getattr(ev, name)) in (float, type(None))
    assert json.loads(json.dumps(ev.to_dict())) == json.loads(json.dumps(ev.to_dict()))
    assert f"{float(settings.get('conf_level', 0.95)) * 100:g}% intervals" in str(ev)
    evs = velmara.evaluate_coders(CODINGS, "gold", **settings)
    json.dumps(evs.to_dict())
    assert str(evs).startswith("a against gold")


@pytest.mark.parametrize("settings", [
    {"n_bootstrap": np.int64(50)}, {"conf_level": Fraction(9, 10), "seed": np.uint64(3)},
])
def test_comparison_settings_become_plain_numbers(settings):
    comparisons = velmara.compare_coders(CODINGS, "gold", **settings)
    json.dumps(comparisons.to_dict())
    json.dumps(comparisons[0].to_dict())
    assert str(comparisons) and str(comparisons[0])


def every_result():
    """One result of each class, made from labels whose names need escaping in HTML."""
    codings = {"gold": CODINGS["gold"], "<a>": CODINGS["a"], "b & c": CODINGS["b"]}
    evaluations = velmara.evaluate_coders(codings, "gold", n_bootstrap=50, N=1000)
    comparisons = velmara.compare_coders(codings, "gold", n_bootstrap=50)
    return {"Evaluation": evaluations["<a>"], "MetricEstimate": evaluations["<a>"]["kappa"],
            "Evaluations": evaluations, "Comparison": comparisons[0],
            "Comparisons": comparisons,
            "RhoResult": velmara.rho_test(REFERENCE, CODINGS["a"], replicates=20),
            "Prevalence": velmara.prevalence(REFERENCE, CODINGS["a"], population=(40, 100))}


@pytest.mark.parametrize("name, result", every_result().items())
def test_a_result_shows_a_short_repr_and_an_html_table_in_a_notebook(name, result):
    shown = repr(result)
    assert shown.startswith(name + "(") and "\n" not in shown and len(shown) < 160
    if name == "MetricEstimate":  # a row: its evaluation's table shows it
        return
    page = result._repr_html_()
    assert page.startswith(("<table>", "<h4>")) and page.count("<table>") == page.count(
        "</table>") >= 1
    assert "<a>" not in page and "b & c" not in page  # names are escaped


def test_the_short_reprs_say_the_estimates_with_their_intervals():
    results = every_result()
    assert repr(results["MetricEstimate"]) == ("MetricEstimate(kappa 0.6667 [0.4989, 0.8662], "
                                               "se 0.0889, bca)")
    assert repr(results["Comparisons"]) == "Comparisons(1 pair in accuracy against 'gold')"
    html = results["Evaluation"]._repr_html_()
    assert ("<tr><td>kappa</td><td>0.6667</td><td>0.0889</td><td>0.4989</td><td>0.8662</td>"
            "<td>-</td><td>-</td><td>bca</td></tr>") in html  # no range without a base rate
    assert "tn 25, positive label 1</caption>" in html
