"""The metric names: the keys of a metric set, their other spellings, and the core's names."""

from collections.abc import Collection
from typing import Literal, cast

MetricKey = Literal["tp", "fp", "fn", "tn", "baserate", "baserate2", "precision", "recall",
                    "accuracy", "FDR", "FOR", "kappa"]
# The keys of `calculate_metrics`, in their order.
METRICS = ("tp", "fp", "fn", "tn", "baserate", "baserate2", "precision", "recall", "accuracy",
           "FDR", "FOR", "kappa")
CELLS = METRICS[:4]
RATES = METRICS[4:]
_ALIASES = {"b1": "baserate", "b2": "baserate2"}
_CORE_NAMES = {key: alias for alias, key in _ALIASES.items()}


def metric_key(function: str, argument: str, name: object,
               allowed: Collection[str] = METRICS) -> MetricKey:
    """The key in a metric set of a metric name given in either spelling."""
    if not isinstance(name, str):
        raise TypeError(f"{function}: {argument} must be a metric name (str), "
                        f"got {type(name).__name__} {name!r}")
    key = _ALIASES.get(name, name)
    if key not in allowed:
        known = ", ".join(f"{_CORE_NAMES[key]} (or {key})" if key in _CORE_NAMES else key
                          for key in METRICS if key in allowed)
        raise ValueError(f"{function}: {argument} must be one of {known}; got {name!r}")
    return cast(MetricKey, key)


def core_name(key: str) -> str:
    """The name under which the core takes a metric key."""
    return _CORE_NAMES.get(key, key)
