from run import Workload

from velmara import _velmara as v


def python_dict(tp, fp, fn, tn):
    n = tp + fp + fn + tn
    return {"tp": tp / n, "fp": fp / n, "fn": fn / n, "tn": tn / n, "baserate": 0.5,
            "baserate2": 0.45, "precision": 0.8, "recall": 0.9, "accuracy": 0.85, "FDR": 0.2,
            "FOR": 0.1, "kappa": 0.7}


WORKLOADS = [
    Workload("calculate_metrics(40, 10, 5, 45)", lambda: v.calculate_metrics(40, 10, 5, 45),
             peer=lambda: python_dict(40, 10, 5, 45), peer_label="12-key dict in Python"),
    Workload("kappa_from_counts(40, 10, 5, 45)", lambda: v.kappa_from_counts(40, 10, 5, 45)),
]
