from run import Workload

from velmara import _velmara as v

WORKLOADS = [
    Workload('range("b1", 0.5, "b2", 0.45, "kappa")',
             lambda: v.range("b1", 0.5, "b2", 0.45, "kappa")),
    Workload('range("baserate", 0.5, "accuracy", 0.85, "kappa")',
             lambda: v.range("baserate", 0.5, "accuracy", 0.85, "kappa")),
    Workload('derive("b1", 0.5, "b2", 0.45, "precision", 0.8)',
             lambda: v.derive("b1", 0.5, "b2", 0.45, "precision", 0.8)),
    Workload('derive("kappa", 0.7, "b1", 0.5, "precision", 0.8)',
             lambda: v.derive("kappa", 0.7, "b1", 0.5, "precision", 0.8)),
]
