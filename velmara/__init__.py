"""Exact, reproducible statistics for judging a coding against a reference coding.

The functions of the native core take plain numbers and strings and return
a float, an int, a dict or a list of dicts; see `velmara.types` for the keys.
The task functions (`evaluate`, `compare`, `rho_test`, ...) take labels and return the result
dataclasses of `velmara.results`. Plots live in
`velmara.plot` (needs matplotlib), the command line in ``python -m velmara``.
"""

from velmara._bootstrap import bootstrap_metrics, p_diff
from velmara._category_prevalence import CategoryPrevalence
from velmara._category_result import CategoryEvaluation
from velmara._compare import compare, compare_coders, compare_frame
from velmara._evaluate import evaluate, evaluate_coders, evaluate_frame
from velmara._formulas import derive, feasible_range
from velmara._inference import (
    NoCheckFits,
    hyper_range,
    metrics_range,
    n_diff2,
    phyper,
    ps_est_kappa,
    ps_est_proportion,
    ps_kappa,
    ps_proportion,
)
from velmara._labels import ConfusionMatrix, confusion_matrix
from velmara._metrics import calculate_metrics, derive_from_rates, kappa_from_counts
from velmara._planning import plan_table, power
from velmara._population import Population, population_baserates
from velmara._prevalence import prevalence
from velmara._prevalence_result import Prevalence
from velmara._rho import NoCodeSet, rho
from velmara._rho_test import rho_test
from velmara._sweep import sweep
from velmara._threads import get_num_threads, set_num_threads
from velmara.results import (
    Comparison,
    Comparisons,
    Evaluation,
    Evaluations,
    MetricEstimate,
    RhoResult,
)

__all__ = [
    "calculate_metrics", "kappa_from_counts", "derive_from_rates", "derive", "feasible_range",
    "phyper", "hyper_range", "ps_proportion", "ps_est_proportion", "metrics_range",
    "ps_kappa", "ps_est_kappa", "bootstrap_metrics", "p_diff", "n_diff2", "rho",
    "confusion_matrix", "ConfusionMatrix",
    "evaluate", "evaluate_coders", "evaluate_frame", "Evaluation", "Evaluations",
    "CategoryEvaluation", "MetricEstimate",
    "set_num_threads", "get_num_threads",
    "power", "plan_table", "rho_test", "RhoResult",
    "sweep",
    "compare", "compare_coders", "compare_frame", "Comparison", "Comparisons",
    "NoCheckFits", "NoCodeSet",
    "population_baserates", "Population",
    "prevalence", "Prevalence", "CategoryPrevalence",
]


def __getattr__(name: str) -> str:
    # The version is read from the installed metadata on first use only:
    # importlib.metadata costs more to import than the rest of the package.
    if name == "__version__":
        from importlib.metadata import version

        found = version("velmara")
        globals()["__version__"] = found
        return found
    raise AttributeError(f"module 'velmara' has no attribute {name!r}")
