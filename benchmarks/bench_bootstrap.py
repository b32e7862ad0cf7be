import math

from run import Workload

from velmara import _velmara as v

try:
    import numpy as np
except ImportError:  # the peers need NumPy; without it only the native rows run
    np = None

NAMES = ["b1", "b2", "precision", "recall", "accuracy", "FDR", "FOR", "kappa"]


def numpy_metrics(counts):
    """The eight bootstrap metrics of a (rounds, 4) array of cell counts."""
    tp, fp, fn, tn = (counts[:, i].astype(float) for i in range(4))
    n = tp + fp + fn + tn
    with np.errstate(divide="ignore", invalid="ignore"):
        p1 = (tp + fp) / n
        p2 = (tp + fn) / n
        accuracy = (tp + tn) / n
        pe = (1 - p2) * (1 - p1) + p2 * p1
        kappa = np.where(pe < 1, (accuracy - pe) / (1 - pe), 0.0)
        kappa = np.where((tn == n) | (tp == n), 1.0, kappa)
        return {
            "b1": p1, "b2": p2,
            "precision": np.where(tp + fp > 0, tp / (tp + fp), 0.0),
            "recall": np.where(tp + fn > 0, tp / (tp + fn), 0.0),
            "accuracy": accuracy,
            "FDR": np.where(tp + fp > 0, fp / (tp + fp), 0.0),
            "FOR": np.where(fn + tn > 0, fn / (fn + tn), 0.0),
            "kappa": kappa,
        }


def numpy_bootstrap(tp, fp, fn, tn, n_sample, n_set=0, n_bootstrap=1000, conf_level=0.95,
                    names=NAMES):
    """The bootstrap as a NumPy user would write it at its fastest: the four cell
    counts of every round in one draw, multinomial for resamples with replacement,
    multivariate hypergeometric for samples from the rescaled set."""
    total = tp + fp + fn + tn
    rng = np.random.Generator(np.random.MT19937(42))
    if n_set == 0:
        cells = np.array([tp, fp, fn, tn], dtype=float) / total
        counts = rng.multinomial(n_sample, cells, size=n_bootstrap)
    else:
        scale = n_set / total
        rounding = math.ceil if scale > 1.0 else math.floor
        colors = [int(rounding(cell * scale)) for cell in (tp, fp, fn, tn)]
        counts = rng.multivariate_hypergeometric(colors, min(n_sample, sum(colors)),
                                                 size=n_bootstrap)
    metrics = numpy_metrics(counts)
    a_half = 0.5 * (1 - conf_level)
    lo = max(0, math.floor(a_half * n_bootstrap))
    hi = min(n_bootstrap - 1, math.ceil((1 - a_half) * n_bootstrap))
    stats = []
    for name in names:
        values = np.sort(metrics[name])
        stats.append({"metric": name, "se": float(values.std(ddof=1)),
                      "ci_lo": float(values[lo]), "ci_hi": float(values[hi])})
    return stats


def numpy_p_diff(first, second, metric, n_bootstrap=1000):
    """The difference test with n_sample 0 and n_set 0 on top of the NumPy bootstrap."""
    m1 = v.calculate_metrics(*first)[metric]
    m2 = v.calculate_metrics(*second)[metric]
    se1 = numpy_bootstrap(*first, int(sum(first)), n_bootstrap=n_bootstrap,
                          names=[metric])[0]["se"]
    se2 = numpy_bootstrap(*second, int(sum(second)), n_bootstrap=n_bootstrap,
                          names=[metric])[0]["se"]
    return math.erfc(abs((m1 - m2) / math.sqrt(se1 * se1 + se2 * se2)) / math.sqrt(2))


def peer(call):
    return call if np is not None else None


WORKLOADS = [
    Workload("bootstrap_metrics(40, 10, 5, 45, 100)",
             lambda: v.bootstrap_metrics(40, 10, 5, 45, 100),
             peer=peer(lambda: numpy_bootstrap(40, 10, 5, 45, 100)),
             peer_label="NumPy multinomial"),
    Workload("bootstrap_metrics(40, 10, 5, 45, 100, n_set=400)",
             lambda: v.bootstrap_metrics(40, 10, 5, 45, 100, n_set=400),
             peer=peer(lambda: numpy_bootstrap(40, 10, 5, 45, 100, n_set=400)),
             peer_label="NumPy multivariate hypergeometric"),
    Workload('p_diff(40, 10, 5, 45, 35, 15, 10, 40, 0, "accuracy")',
             lambda: v.p_diff(40, 10, 5, 45, 35, 15, 10, 40, 0, "accuracy"),
             peer=peer(lambda: numpy_p_diff((40, 10, 5, 45), (35, 15, 10, 40), "accuracy")),
             peer_label="NumPy multinomial"),
]
