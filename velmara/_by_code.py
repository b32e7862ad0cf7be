"""A codebook in long form, one row per item and code: its rows, code by code."""

from __future__ import annotations

from typing import Any

import numpy as np


def parts_by_code(function: str, data: Any, by: Any,
                  argument: str | None = None) -> list[tuple[Any, dict[Any, np.ndarray]]]:
    """Each code of column `by`, in the order first seen, with the other columns' values on
    its rows; messages start with `function` and name the `argument` other than data."""
    columns = list(data)
    if by not in columns:
        whose = "" if argument is None else f"{argument} has "
        raise ValueError(f"{function}: {whose}no column {by!r}; the columns are "
                         f"{', '.join(map(str, columns))}")
    codes = np.asarray(data[by], dtype=object)
    others = {name: np.asarray(data[name], dtype=object) for name in columns if name != by}
    return [(code, {name: values[codes == code] for name, values in others.items()})
            for code in dict.fromkeys(codes.tolist())]
