"""A codebook in long form, one row per item and code: its rows, code by code."""

from __future__ import annotations

from typing import Any

import numpy as np

from velmara import _checks
from velmara._columns import _check_name
from velmara._labels import _label_array, _missing_mask, check_missing


def parts_by_code(function: str, data: Any, by: Any, missing: str = "raise",
                  argument: str | None = None) -> list[tuple[Any, dict[Any, np.ndarray]]]:
    """Each code of column `by`, in the order first seen, with the other columns' values on
    its rows; messages start with `function` and name the `argument` other than data.

    A row without a code (None, NaN, pandas NA) raises, or with ``missing="drop"`` stays
    out of every part.
    """
    _check_name(function, "by", by)
    columns = list(data)
    if not _checks.holds(columns, by):
        whose = "" if argument is None else f"{argument} has "
        raise ValueError(f"{function}: {whose}no column {by!r}; the columns are "
                         f"{', '.join(map(str, columns))}")
    codes = _label_array(function, f"by column {by!r}", data[by])
    check_missing(function, missing)
    lacking = _missing_mask(codes)
    whose = "" if argument is None else f"{argument}'s "
    if missing == "raise" and lacking.any():
        raise ValueError(f"{function}: {whose}by column {by!r} gives no code at position "
                         f"{int(lacking.argmax())}; missing='drop' leaves such rows out")
    rows: dict[Any, list[int]] = {}
    for position, code in enumerate(codes.tolist()):
        if not lacking[position]:
            rows.setdefault(code, []).append(position)
    if not rows:
        what = f"every row of {whose}by column" if len(codes) else f"{whose}by column"
        raise ValueError(f"{function}: {what} {by!r} " + ("lacks a code" if len(codes)
                                                           else "holds no rows"))
    others = {name: np.asarray(data[name], dtype=object) for name in columns
              if not _checks.holds([by], name)}
    return [(code, {name: values[positions] for name, values in others.items()})
            for code, positions in rows.items()]
