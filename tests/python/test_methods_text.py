"""methods_text(): the paragraph a report takes from a result, true to the result's settings."""

import re

import pytest

import velmara

REFERENCE = [1] * 14 + [0] * 2 + [1] * 2 + [0] * 62
JUDGED = [1] * 14 + [1] * 2 + [0] * 2 + [0] * 62
OTHER = [1] * 12 + [0] * 4 + [1] * 5 + [0] * 59
VERSION = f"velmara {velmara.__version__}"


def one_line(text):
    return " ".join(text.split())


# Each result, made with settings other than the defaults, and the phrases its paragraph
# must hold: the level, the resamples, the seed and the methods that made it.
@pytest.mark.parametrize("make, phrases", [
    (lambda: velmara.evaluate(REFERENCE, JUDGED, conf_level=0.9, n_bootstrap=300, seed=17),
     ["at 90%", "300 bootstrap resamples (seed 17)", "continuity-corrected Wilson score",
      "for kappa, the bias-corrected and accelerated (BCa) bootstrap interval",
      "80 items (positive label 1)"]),
    (lambda: velmara.evaluate(REFERENCE, JUDGED, N=4000, baserate=0.25, conf_level=0.8,
                              n_bootstrap=200, seed=5),
     ["at 80%", "200 bootstrap resamples (seed 5)",
      "Ranges in the population of 4000 items (at the population's base rate 0.25) hold at",
      "all at once"]),
    (lambda: velmara.evaluate(REFERENCE, JUDGED, interval="percentile", n_bootstrap=250),
     ["for baserate, baserate2, precision, recall, accuracy, FDR, FOR, kappa, the "
      "percentile bootstrap interval", "250 bootstrap resamples (seed 0)"]),
    (lambda: velmara.evaluate([0, 1, 2] * 10, [0, 1, 2] * 9 + [1, 1, 1], weights="linear",
                              n_bootstrap=200, seed=9, conf_level=0.99),
     ["several categories", "30 items", "at 99%", "200 bootstrap resamples (seed 9)",
      "linear weights"]),
    (lambda: velmara.compare(REFERENCE, JUDGED, OTHER, conf_level=0.9, n_bootstrap=300,
                             seed=4),
     ["accuracy of judged_a and judged_b", "90% interval is the paired score interval",
      "exact McNemar test", "300 paired bootstrap resamples (seed 4)"]),
    (lambda: velmara.compare(REFERENCE, JUDGED, OTHER, metric="kappa", n_bootstrap=200,
                             seed=8),
     ["kappa of judged_a and judged_b", "correlation over the paired resamples",
      "permutation", "200 paired bootstrap resamples (seed 8), which also seed the "
      "permutation draws"]),
    (lambda: velmara.compare_coders({"gold": REFERENCE, "a": JUDGED, "b": OTHER,
                                     "c": REFERENCE[::-1]}, "gold", n_bootstrap=200, seed=3),
     ["accuracy of a and b", "accuracy of b and c", "200 paired bootstrap resamples (seed 3)",
      "p-values of the 3 pairs are adjusted by Holm's method"]),
    (lambda: velmara.prevalence(REFERENCE, JUDGED, population=(900, 5000), conf_level=0.9,
                                method="difference"),
     ["5000 items", "from 80 items", "difference estimate", "90% interval",
      "exact conservative 90% interval", "depends on no seed"]),
    (lambda: velmara.rho_test(REFERENCE, JUDGED, scs_kappa_threshold=0.7, replicates=300,
                              seed=12, method="fast", ocs_length=2000),
     ["rho test (fast method)", "test set of 80 items", "observed kappa was "
      "0.8437499999999998", "300 code sets of 2000 items", "base rate 0.2 (the test set's "
      "share)", "between 0.4 and 0.7", "seed 12"]),
])
def test_the_paragraph_names_the_results_own_settings_and_the_version(make, phrases):
    text = make().methods_text()
    flat = one_line(text)
    for phrase in [VERSION, *phrases]:
        assert phrase in flat
    assert all(len(line) <= 88 for line in text.splitlines())


def test_each_comparison_paragraph_follows_its_pair():
    comparisons = velmara.compare_coders({"gold": REFERENCE, "a": JUDGED, "b": OTHER,
                                          "c": REFERENCE[::-1]}, "gold", n_bootstrap=200)
    paragraphs = comparisons.methods_text().split("\n\n")
    assert [re.search(r"accuracy of (\w+) and (\w+)", one_line(text)).groups()
            for text in paragraphs] == [(pair.a, pair.b) for pair in comparisons]


def test_a_comparison_keeps_the_seed_it_was_made_with():
    assert velmara.compare(REFERENCE, JUDGED, OTHER, seed=2**64 - 1,
                           n_bootstrap=50).to_dict()["seed"] == 2**64 - 1
