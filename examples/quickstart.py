"""A coder marked 50 of 100 items positive; the reference agrees on 40 of
them and on 45 of the negatives. How well do the two codings agree?"""

import velmara

metrics = velmara.calculate_metrics(tp=40, fp=10, fn=5, tn=45)
for name, value in metrics.items():
    print(f"{name:>10}  {value:.4f}")
