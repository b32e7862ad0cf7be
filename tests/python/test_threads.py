"""The thread count of long hypergeometric sums: checked, and never visible in a result."""

import random
import threading

import pytest

import velmara
from velmara import _velmara


@pytest.fixture
def restore_thread_count():
    before = velmara.get_num_threads()
    yield
    velmara.set_num_threads(before)


@pytest.mark.parametrize("n, error, message", [
    (0, ValueError, "set_num_threads: n must be at least 1, got 0"),
    (-3, ValueError, "set_num_threads: n must be at least 1, got -3"),
    (2.0, TypeError, "set_num_threads: n must be an int, not float"),
    (True, TypeError, "set_num_threads: n must be an int, not bool"),
    (None, TypeError, "set_num_threads: n must be an int, not NoneType"),
])
def test_set_num_threads_rejects(n, error, message, restore_thread_count):
    with pytest.raises(error) as raised:
        velmara.set_num_threads(n)
    assert str(raised.value) == message


def test_the_count_is_capped_and_can_be_lowered(restore_thread_count):
    velmara.set_num_threads(10**12)
    most = velmara.get_num_threads()
    assert 1 <= most <= 8
    velmara.set_num_threads(1)
    assert velmara.get_num_threads() == 1
    velmara.set_num_threads(2)
    assert velmara.get_num_threads() == min(2, most)


def test_the_core_rejects_a_count_below_one():
    with pytest.raises(ValueError, match="^set_num_threads: n must be at least 1$"):
        _velmara._set_num_threads(0)


# Long sums: several hundred thousand terms each.
LONG_CALLS = [
    ("phyper", (25000000, 50000000, 50000000, 50000000)),
    ("phyper", (449000, 900000, 100000, 500000)),
    ("hyper_range", (5000000, 10000000, 100000000)),
    ("metrics_range", (4e6, 4e6, 5e6, 5e6, 100000000, 0.5)),
]


def run_long_calls():
    return [getattr(_velmara, name)(*args) for name, args in LONG_CALLS]


def test_results_do_not_depend_on_the_thread_count(restore_thread_count):
    velmara.set_num_threads(1)
    serial = run_long_calls()
    for n in (2, 8):
        velmara.set_num_threads(n)
        assert run_long_calls() == serial


def test_calls_from_several_python_threads_agree(restore_thread_count):
    velmara.set_num_threads(8)
    expected = run_long_calls()
    results = [None] * 4

    def worker(slot):
        order = list(range(len(LONG_CALLS)))
        random.Random(slot).shuffle(order)
        values = [None] * len(LONG_CALLS)
        for k in order:
            name, args = LONG_CALLS[k]
            values[k] = getattr(_velmara, name)(*args)
        results[slot] = values

    threads = [threading.Thread(target=worker, args=(slot,)) for slot in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4
