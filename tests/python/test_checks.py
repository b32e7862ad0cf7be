"""The checks of the velmara package: what it rejects, and that it changes nothing else."""

import functools
import random
import re

import pytest

import velmara
from velmara import _bootstrap, _formulas, _inference, _metrics, _rho, _velmara

NAN, INF = float("nan"), float("inf")
TABLE = (40, 10, 5, 45)
OTHER = (35, 15, 10, 40)
PROPORTIONS = (0.4, 0.1, 0.05, 0.45)
RHO = dict(x=0.8, baserate=0.2, test_set_length=80, test_set_baserate_inflation=0.0,
           ocs_length=10000, replicates=800, scs_kappa_threshold=0.65, scs_kappa_min=0.4,
           scs_precision_min=0.6, scs_precision_max=1.0, method="standard", seed=7)
KNOWN = ("one of tp, fp, fn, tn, b1 (or baserate), b2 (or baserate2), precision, recall, "
         "accuracy, FDR, FOR, kappa; got")


def rho(**changes):
    return dict(RHO, **changes)


# (function, positional arguments, keyword arguments, error, message fragment); each of
# these is seen by the checks before the core is called.
REJECTED_BEFORE_THE_CORE = [
    # every float finite, and a real number
    ("calculate_metrics", (NAN, 1, 1, 1), {}, ValueError,
     "calculate_metrics: tp must be a finite number, got nan"),
    ("calculate_metrics", (1, 1, 1, -INF), {}, ValueError,
     "calculate_metrics: tn must be a finite number, got -inf"),
    ("calculate_metrics", (1, 10**400, 1, 1), {}, ValueError,
     "calculate_metrics: fp must be a finite number"),
    ("calculate_metrics", (True, 1, 1, 1), {}, TypeError,
     "calculate_metrics: tp must be a real number, got bool True"),
    ("kappa_from_counts", (1, "2", 1, 1), {}, TypeError,
     "kappa_from_counts: fp must be a real number, got str '2'"),
    ("derive_from_rates", (INF, 0.2, 0.1), {}, ValueError,
     "derive_from_rates: baserate must be a finite number, got inf"),
    ("rho", (), rho(x=NAN), ValueError, "rho: x must be a finite number, got nan"),
    ("rho", (), rho(x="0.8"), TypeError, "rho: x must be a real number, got str '0.8'"),
    ("ps_proportion", (0.9,), {"alpha": NAN}, ValueError,
     "ps_proportion: alpha must be a finite number, got nan"),
    ("ps_proportion", (0.9, NAN), {}, ValueError,
     "ps_proportion: x1 must be a finite number, got nan"),
    ("ps_kappa", (0.7, 0.5, INF), {}, ValueError,
     "ps_kappa: accuracy1 must be a finite number, got inf"),
    ("feasible_range", ("b1", NAN, "b2", 0.45, "kappa"), {}, ValueError,
     "feasible_range: val1 must be a finite number, got nan"),
    ("derive", ("b1", 0.5, "b2", 0.45, "precision", NAN), {}, ValueError,
     "derive: val3 must be a finite number, got nan"),
    # shares, rates, probabilities and metric values within [0, 1], kappa within [-1, 1]
    ("derive_from_rates", (0.3, 1.2, 0.1), {}, ValueError,
     "derive_from_rates: fdr must be in [0, 1], got 1.2"),
    ("derive_from_rates", (0.3, 0.2, -0.1), {}, ValueError,
     "derive_from_rates: for_rate must be in [0, 1], got -0.1"),
    ("metrics_range", (*TABLE, 1000, 1.5), {}, ValueError,
     "metrics_range: baserate must be in [0, 1], got 1.5"),
    ("n_diff2", (*TABLE, *OTHER, "accuracy", 10000), {"d": 1.5}, ValueError,
     "n_diff2: d must be in [0, 1], got 1.5"),
    ("derive", ("b1", 1.5, "b2", 0.45, "precision", 0.8), {}, ValueError,
     "derive: val1 must be in [0, 1], got 1.5"),
    ("derive", ("b1", 0.5, "kappa", -1.5, "precision", 0.8), {}, ValueError,
     "derive: val2 must be in [-1, 1], got -1.5"),
    ("derive", ("b1", 0.5, "b2", 0.45, "tp", 1.1), {}, ValueError,
     "derive: val3 must be in [0, 1], got 1.1"),
    ("feasible_range", ("FDR", -0.2, "b2", 0.45, "kappa"), {}, ValueError,
     "feasible_range: val1 must be in [0, 1], got -0.2"),
    ("rho", (), rho(baserate=1.2), ValueError, "rho: baserate must be in [0, 1], got 1.2"),
    ("rho", (), rho(test_set_baserate_inflation=1.5), ValueError,
     "rho: test_set_baserate_inflation must be in [0, 1], got 1.5"),
    # alpha in (0, 1), the planners' alpha in [0.001, 0.1], conf_level in (0, 1]
    ("hyper_range", (5, 20, 100, 0.0), {}, ValueError,
     "hyper_range: alpha must be in (0, 1), got 0.0"),
    ("metrics_range", (*TABLE, 1000, 0.5, 1.0), {}, ValueError,
     "metrics_range: alpha must be in (0, 1), got 1.0"),
    ("p_diff", (*TABLE, *OTHER, 0, "accuracy"), {"alpha": 1.0}, ValueError,
     "p_diff: alpha must be in (0, 1), got 1.0"),
    ("n_diff2", (*TABLE, *OTHER, "accuracy", 10000), {"alpha": 0.0}, ValueError,
     "n_diff2: alpha must be in (0, 1), got 0.0"),
    ("ps_proportion", (0.9,), {"alpha": 0.2}, ValueError,
     "ps_proportion: alpha must be in [0.001, 0.1], got 0.2"),
    ("ps_est_proportion", (29,), {"alpha": 0.0005}, ValueError,
     "ps_est_proportion: alpha must be in [0.001, 0.1], got 0.0005"),
    ("ps_kappa", (0.7, 0.5), {"alpha": 0.5}, ValueError,
     "ps_kappa: alpha must be in [0.001, 0.1], got 0.5"),
    ("ps_est_kappa", (29, 0.5), {"alpha": 0.2}, ValueError,
     "ps_est_kappa: alpha must be in [0.001, 0.1], got 0.2"),
    ("bootstrap_metrics", (*TABLE, 100), {"conf_level": -0.5}, ValueError,
     "bootstrap_metrics: conf_level must be in (0, 1], got -0.5"),
    ("bootstrap_metrics", (*TABLE, 100), {"conf_level": 0.0}, ValueError,
     "bootstrap_metrics: conf_level must be in (0, 1], got 0.0"),
    # tables of items: whole counts, not all 0, fitting 32 bits
    ("bootstrap_metrics", (*PROPORTIONS, 100), {}, ValueError,
     "bootstrap_metrics: tp must be a whole count of items, got 0.4 (the table holds "
     "proportions; pass counts)"),
    ("bootstrap_metrics", (40, 10, 5.5, 45, 100), {}, ValueError,
     "bootstrap_metrics: fn must be a whole count of items, got 5.5\n"),
    ("p_diff", (*PROPORTIONS, *PROPORTIONS, 0, "accuracy"), {}, ValueError,
     "p_diff: tp1 must be a whole count of items, got 0.4 (the table holds proportions; "
     "pass counts)"),
    ("p_diff", (*TABLE, 35, 15, 0.5, 40, 0, "accuracy"), {}, ValueError,
     "p_diff: fn2 must be a whole count of items, got 0.5"),
    ("metrics_range", (40.5, 10, 5, 45, 1000, 0.5), {}, ValueError,
     "metrics_range: tp must be a whole count of items, got 40.5"),
    ("n_diff2", (*TABLE, *PROPORTIONS, "accuracy", 10000), {}, ValueError,
     "n_diff2: tp2 must be a whole count of items, got 0.4 (the table holds proportions"),
    ("bootstrap_metrics", (0, 0, 0, 0, 100), {}, ValueError,
     "bootstrap_metrics: the table is empty (tp, fp, fn and tn are all 0)"),
    ("p_diff", (*TABLE, 0, 0, 0, 0.0, 0, "accuracy"), {}, ValueError,
     "p_diff: the table is empty (tp2, fp2, fn2 and tn2 are all 0)"),
    ("n_diff2", (0, 0, 0, 0, *OTHER, "accuracy", 10000), {}, ValueError,
     "n_diff2: the table is empty (tp1, fp1, fn1 and tn1 are all 0)"),
    ("metrics_range", (0, 0, 0, 0, 1000, 0.5), {}, ValueError,
     "metrics_range: the table is empty"),
    ("bootstrap_metrics", (2**31, 0, 0, 0, 100), {}, ValueError,
     "bootstrap_metrics: at most 2147483647 items fit a 32-bit count, got 2147483648"),
    ("p_diff", (2**30, 0, 0, 0, 2**30, 0, 0, 0, 0, "accuracy"), {}, ValueError,
     "p_diff: at most 2147483647 items fit a 32-bit count, got 2147483648"),
    # negative cells, and the empty table where the metrics need items
    ("calculate_metrics", (-1, 10, 5, 45), {}, ValueError,
     "calculate_metrics: tp must be 0 or more, got -1"),
    ("kappa_from_counts", (40, 10, -0.5, 45), {}, ValueError,
     "kappa_from_counts: fn must be 0 or more, got -0.5"),
    ("bootstrap_metrics", (-1, 10, 5, 45, 100), {}, ValueError,
     "bootstrap_metrics: tp must be 0 or more, got -1.0"),
    ("calculate_metrics", (0, 0, 0, 0), {}, ValueError,
     "calculate_metrics: the table is empty (tp, fp, fn and tn are all 0)"),
    # sizes and replicates at least 1, integers in the 32-bit range, the seed in 64 bits
    ("rho", (), rho(replicates=0), ValueError, "rho: replicates must be at least 1, got 0"),
    ("rho", (), rho(test_set_length=0), ValueError,
     "rho: test_set_length must be at least 1, got 0"),
    ("rho", (), rho(ocs_length=0), ValueError, "rho: ocs_length must be at least 1, got 0"),
    ("rho", (), rho(ocs_length=2**31), ValueError,
     "rho: ocs_length must be at most 2147483647, got 2147483648"),
    ("rho", (), rho(seed=-1), ValueError, "rho: seed must be at least 0, got -1"),
    ("rho", (), rho(seed=2**64), ValueError,
     "rho: seed must be at most 18446744073709551615, got 18446744073709551616"),
    ("rho", (), rho(seed=True), TypeError, "rho: seed must be a whole number (int), got bool"),
    ("rho", (), rho(replicates=800.0), TypeError,
     "rho: replicates must be a whole number (int), got float 800.0"),
    ("bootstrap_metrics", (*TABLE, 100), {"n_bootstrap": 0}, ValueError,
     "bootstrap_metrics: n_bootstrap must be at least 1, got 0"),
    ("bootstrap_metrics", (*TABLE, 0), {}, ValueError,
     "bootstrap_metrics: n_sample must be at least 1, got 0"),
    ("bootstrap_metrics", (*TABLE, 100), {"n_set": -2**31 - 1}, ValueError,
     "bootstrap_metrics: n_set must be at least -2147483648, got -2147483649"),
    ("bootstrap_metrics", (*TABLE, 101), {"n_set": -1}, ValueError,
     "bootstrap_metrics: n_sample must be at most the table's 100 items when n_set is "
     "negative (no replacement), got 101"),
    ("p_diff", (*TABLE, *OTHER, 0, "accuracy"), {"n_bootstrap": 1}, ValueError,
     "p_diff: n_bootstrap must be at least 2, got 1"),
    ("p_diff", (*TABLE, *OTHER, 0, "accuracy"), {"n_set": -1}, ValueError,
     "p_diff: n_set must be at least 0, got -1"),
    ("phyper", (1.0, 3, 4, 3), {}, TypeError,
     "phyper: q must be a whole number (int), got float 1.0"),
    ("phyper", (1, 2**31, 4, 3), {}, ValueError,
     "phyper: K must be at most 2147483647, got 2147483648"),
    ("phyper", (1, -3, 4, 3), {}, ValueError, "phyper: K must be at least 0, got -3"),
    ("phyper", (1, 3, 4, 8), {}, ValueError,
     "phyper: n must be at most K + N_minus_K (7), got 8"),
    ("hyper_range", (5, 20, 10), {}, ValueError, "hyper_range: n must be at most N (10), got 20"),
    ("hyper_range", (21, 20, 100), {}, ValueError,
     "hyper_range: n_pos must be at most n (20), got 21"),
    ("metrics_range", (*TABLE, 40, 0.5), {}, ValueError,
     "metrics_range: tp + fp must be at most N (40), got 50.0"),
    ("n_diff2", (*TABLE, *OTHER, "accuracy", 99), {}, ValueError,
     "n_diff2: tp1 + fp1 + fn1 + tn1 must be at most N (99), got 100.0"),
    ("n_diff2", (*TABLE, *OTHER, "accuracy", 0), {}, ValueError,
     "n_diff2: N must be at least 1, got 0"),
    # the planners' ranges
    ("ps_proportion", (0.4,), {}, ValueError, "ps_proportion: x0 must be in [0.5, 1), got 0.4"),
    ("ps_proportion", (1.0,), {}, ValueError, "ps_proportion: x0 must be in [0.5, 1), got 1.0"),
    ("ps_proportion", (0.9,), {"allowed_errors": -1}, ValueError,
     "ps_proportion: allowed_errors must be at least 0, got -1"),
    ("ps_est_proportion", (1000, 1000), {}, ValueError,
     "ps_est_proportion: n must be at most N - 1 (999), got 1000"),
    ("ps_est_proportion", (1000000,), {}, ValueError,
     "ps_est_proportion: n must be at most N - 1 (999999), got 1000000"),
    ("ps_est_proportion", (0,), {}, ValueError, "ps_est_proportion: n must be at least 1, got 0"),
    ("ps_est_proportion", (10, 0, 10), {}, ValueError,
     "ps_est_proportion: allowed_errors must be at most n - 1 (9), got 10"),
    ("ps_kappa", (1.0, 0.5), {}, ValueError, "ps_kappa: kappa0 must be in (0, 1), got 1.0"),
    ("ps_kappa", (0.7, 0.0), {}, ValueError, "ps_kappa: baserate must be in (0, 1), got 0.0"),
    ("ps_est_kappa", (10, NAN), {"allowed_errors": 10}, ValueError,
     "ps_est_kappa: allowed_errors must be at most n - 1 (9), got 10"),
    ("ps_est_kappa", (29, 1.0), {}, ValueError, "ps_est_kappa: baserate must be in (0, 1)"),
    # metric names, in both spellings; the pairs the formulas start from
    ("p_diff", (*TABLE, *OTHER, 0, "Kappa"), {}, ValueError, f"p_diff: metric must be {KNOWN} "
     "'Kappa'"),
    ("n_diff2", (*TABLE, *OTHER, "kappa2", 10000), {}, ValueError,
     f"n_diff2: metric must be {KNOWN} 'kappa2'"),
    ("feasible_range", ("b1", 0.5, "b2", 0.45, "Kappa"), {}, ValueError,
     f"feasible_range: target must be {KNOWN} 'Kappa'"),
    ("derive", ("tp", 0.4, "b2", 0.45, "precision", 0.8), {}, ValueError,
     "derive: name1 must be one of b1 (or baserate), b2 (or baserate2), precision, recall, "
     "accuracy, FDR, FOR, kappa; got 'tp'"),
    ("derive", ("b1", 0.5, 2, 0.45, "precision", 0.8), {}, TypeError,
     "derive: name2 must be a metric name (str), got int 2"),
    ("feasible_range", ("b1", 0.5, "baserate", 0.5, "kappa"), {}, ValueError,
     "feasible_range: name1 and name2 must be two different metrics (FDR is 1 - precision), "
     "got 'b1' "
     "and 'baserate'"),
    ("derive", ("FDR", 0.2, "precision", 0.8, "b1", 0.5), {}, ValueError,
     "derive: name1 and name2 must be two different metrics"),
    ("feasible_range", ("accuracy", 0.85, "kappa", 0.7, "b1"), {}, ValueError,
     "feasible_range: no formula starts from accuracy and kappa; name another pair"),
    ("derive", ("kappa", 0.7, "b1", 0.5, "tp", 0.4), {}, ValueError,
     "derive: name3 (searched for, as kappa is among the first two) must be one of b2 (or "
     "baserate2), precision, recall, accuracy, FDR, FOR; got 'tp'"),
    ("derive", ("precision", 0.8, "kappa", 0.7, "FDR", 0.2), {}, ValueError,
     "derive: name3 (searched for, as kappa is among the first two) must be one of b1"),
    # rho's settings, in velmara's words
    ("rho", (), rho(method="Standard"), ValueError,
     "rho: method must be \"standard\" or \"fast\", got 'Standard'"),
    ("rho", (), rho(method=None), TypeError, "rho: method must be a str, got NoneType"),
    ("rho", (), rho(test_set_length=101, ocs_length=100), ValueError,
     "rho: test_set_length must be at most ocs_length (100), got 101"),
    ("rho", (), rho(ocs_length=100, test_set_baserate_inflation=0.5), ValueError,
     "rho: test_set_baserate_inflation = 0.5 asks for 40 positives in each test set of 80, "
     "but a code set of 100 items at baserate 0.2 holds only 20"),
    ("rho", (), rho(ocs_length=100, test_set_baserate_inflation=0.5, method="fast"), ValueError,
     "rho: test_set_baserate_inflation = 0.5 asks for 40 positives"),
    ("rho", (), rho(scs_kappa_min=0.7), ValueError,
     "rho: scs_kappa_threshold must be in [0.7, 1], got 0.65"),
    ("rho", (), rho(scs_kappa_threshold=1.2), ValueError,
     "rho: scs_kappa_threshold must be in [0.4, 1], got 1.2"),
    ("rho", (), rho(scs_kappa_min=-0.1), ValueError,
     "rho: scs_kappa_min must be in [0, 1], got -0.1"),
    ("rho", (), rho(scs_precision_max=0.5), ValueError,
     "rho: scs_precision_max must be in [0.6, 1], got 0.5"),
    ("rho", (), rho(scs_kappa_min=0.65, method="fast"), ValueError,
     "rho: the fast method needs scs_kappa_min below scs_kappa_threshold and "
     "scs_precision_min below scs_precision_max"),
    ("rho", (), rho(scs_precision_min=1.0, method="fast"), ValueError,
     "rho: the fast method needs"),
]

# Rejected once the core has answered: the answer is an invalid plan, a mark of no
# room to scan, a table that misses a requested value, or an empty rescaled table.
REJECTED_AFTER_THE_CORE = [
    ("ps_proportion", (0.99,), {"N": 1000, "allowed_errors": 10}, ValueError,
     "ps_proportion: no check fits: at x0 = 0.99 no more wrong items are expected than "
     "allowed_errors = 10 allows"),
    ("ps_kappa", (0.7, 0.5), {"allowed_errors": 400000}, ValueError,
     "ps_kappa: no check fits: at kappa0 = 0.7 no more disagreeing items are expected than "
     "allowed_errors = 400000 allows"),
    ("ps_kappa", (0.5, 5e-7), {}, ValueError,
     "ps_kappa: no check fits: kappa0 = 0.5 at baserate = 5e-07 allows an accuracy of -1e+300, "
     "outside [0.5, 1)"),
    ("ps_est_kappa", (999990, 0.5), {}, ValueError,
     "ps_est_kappa: the accuracy shown, 0.999999, leaves too little room for a table at "
     "baserate = 0.5 (the free cell's interval is narrower than 1e-6)"),
    ("feasible_range", ("b1", 1e-7, "b2", 0.4, "precision"), {}, ValueError,
     "feasible_range: b1 = 1e-07 and b2 = 0.4 leave too little room to scan (the free cell's "
     "interval is narrower than 1e-6)"),
    ("feasible_range", ("b1", 0.5, "b2", 0.45, "kappa"), {}, None, None),  # a sound neighbour
    ("feasible_range", ("b1", 0.66, "recall", 0.11, "tp"), {}, ValueError,
     "feasible_range: scanning the tables with b1 = 0.66 and recall = 0.11 met a cell outside "
     "[0, 1]"),
    ("derive", ("b1", 0.0, "b2", 0.06, "precision", 0.5), {}, ValueError,
     "derive: no table has b1 = 0 and b2 = 0.06 (the free cell has no room)"),
    ("ps_est_kappa", (3263, 0.7, 4844, 1346), {}, ValueError,
     "ps_est_kappa: scanning the tables with the accuracy shown, 0.5790668869, at baserate = "
     "0.7 met a cell outside [0, 1]"),
    ("derive", ("FOR", 0.5, "recall", 0.5, "kappa", 0.1), {}, ValueError,
     "derive: no table found with these three values (the table found has kappa = "
     "-3.18091e-07 instead of 0.1, off by 0.1)"),
    ("bootstrap_metrics", (1, 1, 1, 1, 10), {"n_set": 1}, ValueError,
     "bootstrap_metrics: n_set = 1 rescales the table to no items"),
]


def ids(table):
    return [f"{name}{args}{kwargs or ''}"[:90] for name, args, kwargs, *_ in table]


@pytest.mark.parametrize("name, args, kwargs, error, message", REJECTED_BEFORE_THE_CORE,
                         ids=ids(REJECTED_BEFORE_THE_CORE))
def test_rejected_before_the_core_is_called(name, args, kwargs, error, message, monkeypatch):
    for module in (_metrics, _formulas, _inference, _bootstrap, _rho):
        monkeypatch.setattr(module, "native", Untouchable())
    with pytest.raises(error) as raised:
        getattr(velmara, name)(*args, **kwargs)
    assert type(raised.value) is error
    assert message in str(raised.value) + "\n"


class Untouchable:
    """Stands for the core: any call of one of its functions fails the test."""

    def __getattr__(self, name):
        def call(*args, **kwargs):
            pytest.fail(f"_velmara.{name} was called")
        return call


def core(name):
    """The core function that the package's function of this name wraps."""
    return getattr(_velmara, "range" if name == "feasible_range" else name)


@pytest.mark.parametrize("name, args, kwargs, error, message", REJECTED_AFTER_THE_CORE,
                         ids=ids(REJECTED_AFTER_THE_CORE))
def test_rejected_for_the_core_s_answer(name, args, kwargs, error, message):
    if error is None:
        assert getattr(velmara, name)(*args, **kwargs) == core(name)(*args, **kwargs)
        return
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        getattr(velmara, name)(*args, **kwargs)


SOUND = [
    ("calculate_metrics", TABLE), ("calculate_metrics", PROPORTIONS),
    ("calculate_metrics", (0, 0, 0, 1)), ("calculate_metrics", (1e-300, 0, 0, 0)),
    ("kappa_from_counts", TABLE), ("kappa_from_counts", (0, 0, 0, 0)),
    ("derive_from_rates", (0.3, 0.2, 0.1)), ("derive_from_rates", (1.0, 0.0, 1.0)),
    ("derive", ("b1", 0.5, "b2", 0.45, "precision", 0.8)),
    ("derive", ("baserate", 0.5, "FDR", 0.2, "baserate2", 0.45)),
    ("derive", ("kappa", 0.7, "b1", 0.5, "b2", 0.45)),
    ("derive", ("recall", 0.8, "accuracy", 0.85, "tn", 0.45)),
    ("feasible_range", ("b1", 0.5, "b2", 0.45, "kappa")),
    ("feasible_range", ("baserate", 0.5, "kappa", 0.7, "accuracy")),
    ("feasible_range", ("precision", 0.8, "FOR", 0.1, "tp")),
    ("feasible_range", ("b2", 0.0, "recall", 0.0, "b1")),
    ("phyper", (2, 3, 4, 3)), ("phyper", (-1, 3, 4, 3)), ("phyper", (9, 3, 4, 7)),
    ("phyper", (0, 0, 0, 0)),
    ("hyper_range", (5, 20, 100)), ("hyper_range", (0, 0, 10, 0.5)),
    ("hyper_range", (20, 20, 20, 0.999)),
    ("ps_proportion", (0.9,)), ("ps_proportion", (0.9, 0.97, 1000, 2, 0.1)),
    ("ps_proportion", (0.5, 0.75, 3, 0, 0.001)), ("ps_proportion", (0.999, 0.0, 10)),
    ("ps_proportion", (0.9, 0.0, -5)),  # a population of 0 or less is a million items
    ("ps_est_proportion", (29,)), ("ps_est_proportion", (50, 1000, 2)),
    ("ps_est_proportion", (29, -5)),
    ("ps_est_proportion", (1, 2, 0, 0.1)),
    ("metrics_range", (*TABLE, 1000, 0.5)), ("metrics_range", (0, 0, 5, 45, 50, 0.0, 0.5)),
    ("ps_kappa", (0.7, 0.5)), ("ps_kappa", (0.7, 0.5, 0.95, 5000, 1, 0.01)),
    ("ps_est_kappa", (29, 0.5)), ("ps_est_kappa", (500, 0.2, 10000, 3, 0.01)),
    ("bootstrap_metrics", (*TABLE, 100)), ("bootstrap_metrics", (*TABLE, 60, 200, 50, 0.9)),
    ("bootstrap_metrics", (*TABLE, 100, -1, 20, 1.0)), ("bootstrap_metrics", (1, 0, 0, 0, 5)),
    ("p_diff", (*TABLE, *OTHER, 0, "accuracy")),
    ("p_diff", (*TABLE, *OTHER, 300, "b2", 400, 200, 0.2)),
    ("p_diff", (*TABLE, *OTHER, -5, "baserate")), ("p_diff", (*TABLE, *TABLE, 0, "tp")),
    ("n_diff2", (*TABLE, *OTHER, "accuracy", 10000)),
    ("n_diff2", (*TABLE, *OTHER, "baserate2", 10000, 0.0, 0.5)),
    ("n_diff2", (*TABLE, *OTHER, "FDR", 150, 1.0)),
    ("rho", tuple(RHO.values())),
    ("rho", (0.8, 0.2, 80, 0.25, 2000, 50, 0.7, 0.3, 0.5, 0.95, "fast", 99)),
    ("rho", (1.0, 0.0, 1, 1.0, 1, 3, 1.0, 0.0, 0.0, 1.0, "standard", 2**64 - 1)),
]


@pytest.mark.parametrize("name, args", SOUND, ids=[f"{n}{a}"[:90] for n, a in SOUND])
def test_sound_calls_give_exactly_the_core_s_result(name, args):
    assert getattr(velmara, name)(*args) == core(name)(*args)


def test_numpy_scalars_are_numbers():
    numpy = pytest.importorskip("numpy")
    cells = (numpy.int64(40), numpy.float32(10), numpy.uint8(5), numpy.float64(45))
    assert velmara.calculate_metrics(*cells) == _velmara.calculate_metrics(40, 10, 5, 45)
    assert velmara.bootstrap_metrics(*cells, numpy.int32(100)) == _velmara.bootstrap_metrics(
        40, 10, 5, 45, 100)
    with pytest.raises(TypeError, match="calculate_metrics: tp must be a real number, got bool"):
        velmara.calculate_metrics(numpy.bool_(True), 1, 1, 1)


def test_random_tables_give_the_core_s_metrics():
    rng = random.Random(4)
    for _ in range(2000):
        cells = [rng.choice([0, rng.randint(0, 50), rng.random(), rng.expovariate(1e-6)])
                 for _ in range(4)]
        if any(cells):
            assert velmara.calculate_metrics(*cells) == _velmara.calculate_metrics(*cells)
            assert velmara.kappa_from_counts(*cells) == _velmara.kappa_from_counts(*cells)


PAIRS = [(a, b) for i, a in enumerate(["b1", "b2", "precision", "recall", "accuracy", "FOR",
                                        "kappa"])
         for b in ["b1", "b2", "precision", "recall", "accuracy", "FOR", "kappa"][i + 1:]
         if {a, b} != {"accuracy", "kappa"}]
KEY = {"b1": "baserate", "b2": "baserate2"}


def feasible_requests(count, seed):
    """(name1, val1, name2, val2, name3, val3) read off random tables of proportions."""
    rng = random.Random(seed)
    for _ in range(count):
        weights = [rng.expovariate(1.0) for _ in range(4)]
        metrics = _velmara.calculate_metrics(*weights)
        name1, name2 = rng.choice(PAIRS)
        searchable = [name for name in ["b1", "b2", "precision", "recall", "accuracy", "FDR",
                                        "FOR"] if name not in (name1, name2)]
        if "kappa" in (name1, name2):
            other = name2 if name1 == "kappa" else name1
            searchable = [name for name in searchable if name != other
                          and {name, other} != {"precision", "FDR"}]
        name3 = rng.choice(searchable + (["kappa", "tp", "tn"] if "kappa" not in (
            name1, name2) else []))
        yield tuple(x for name in (name1, name2, name3)
                    for x in (name, metrics[KEY.get(name, name)]))


def largest_miss(request, found):
    return max((abs(found[KEY.get(name, name)] - value), name)
               for name, value in zip(request[::2], request[1::2]))


def test_derive_rejects_tables_that_miss_a_requested_value():
    missed, kept = [], 0
    for request in feasible_requests(3000, seed=11):
        try:
            found = _velmara.derive(*request)
        except ValueError:  # a feasible request on the edge of the scanned range
            with pytest.raises(ValueError):
                velmara.derive(*request)
            continue
        miss, name = largest_miss(request, found)
        if miss > 1e-4:
            missed.append(request)
            with pytest.raises(ValueError, match=re.escape(
                    "derive: no table found with these three values (the table found has "
                    f"{name} = ")):
                velmara.derive(*request)
        else:
            kept += 1
            assert velmara.derive(*request) == found
    assert len(missed) >= 5 and kept > 2000


def test_range_of_fdr_is_one_minus_the_range_of_precision():
    rng = random.Random(5)
    for request in feasible_requests(300, seed=6):
        name1, val1, name2, val2 = request[:4]
        try:
            precision = _velmara.range(name1, val1, name2, val2, "precision")
        except ValueError:
            continue
        if precision["min"] > precision["max"]:
            continue
        fdr = velmara.feasible_range(name1, val1, name2, val2, "FDR")
        assert fdr == {"min": 1 - precision["max"], "max": 1 - precision["min"]}
        # and a table with the two values has its FDR within that range
        share = rng.random()
        try:
            table = velmara.derive(name1, val1, name2, val2, "precision",
                                   precision["min"] + share * (precision["max"] - precision["min"]))
        except ValueError:
            continue
        assert fdr["min"] - 1e-9 <= table["FDR"] <= fdr["max"] + 1e-9


def test_planners_answer_or_raise_never_a_sentinel():
    rng = random.Random(8)
    for _ in range(300):
        N = rng.choice([0, rng.randint(2, 5000)])
        errors = rng.choice([0, rng.randint(0, 30)])
        alpha = rng.uniform(0.001, 0.1)
        x0 = rng.uniform(0.5, 0.9999)
        x1 = rng.choice([0.0, rng.uniform(x0, 1.0)])
        for call in (functools.partial(velmara.ps_proportion, x0, x1, N, errors, alpha),
                     functools.partial(velmara.ps_kappa, rng.uniform(0.01, 0.99),
                                       rng.uniform(0.01, 0.99), 0.0, N, errors, alpha)):
            try:
                plan = call()
            except ValueError as error:
                assert "no check fits" in str(error)
                continue
            assert plan["n"] >= 1 and plan["power"] > 0
        n = rng.randint(1, (N or 10**6) - 1)
        errors = rng.randint(0, n - 1)
        assert 0 <= velmara.ps_est_proportion(n, N, errors, alpha) <= 1
        try:
            kappa = velmara.ps_est_kappa(n, rng.uniform(0.01, 0.99), N, errors, alpha)
        except ValueError as error:
            assert re.match(r"ps_est_kappa: (the accuracy shown, .* leaves too little room|"
                            r"scanning the tables with the accuracy shown)", str(error))
            continue
        assert -1 <= kappa <= 1


@pytest.mark.parametrize("method, core_message", [
    ("standard", "Not enough positives in first rater to inflate to this level"),
    ("fast", "randi(): incorrect distribution parameters; a must be less than b"),
])
def test_rho_rejects_an_inflation_exactly_when_the_core_would(method, core_message):
    rng = random.Random(9)
    for _ in range(300):
        ocs_length = rng.randint(1, 60)
        settings = rho(method=method, replicates=1, ocs_length=ocs_length,
                       test_set_length=rng.randint(1, ocs_length),
                       baserate=rng.choice([rng.random(), rng.randint(0, 8) / 16]),
                       test_set_baserate_inflation=rng.choice([rng.random(), 0.5, 1.0]),
                       scs_kappa_min=0.0, scs_kappa_threshold=1.0, scs_precision_min=0.0)
        try:
            core = _velmara.rho(**settings)
        except (ValueError, RuntimeError) as error:
            core = str(error)
        if core == core_message:
            with pytest.raises(ValueError, match="asks for .* positives"):
                velmara.rho(**settings)
        elif isinstance(core, float):
            assert velmara.rho(**settings) == core
