"""ktshape: compare molecules by 3-D Gaussian shape and colour (chemical
features), find the overlay that maximises their overlap, and screen
multi-conformer libraries against a query."""

from ._ktshape import Error, KTShapeWarning
from ._core import *  # noqa: F401,F403  molecules, force fields, scoring and overlays
from ._core import __all__ as _core_names
from ._screening import *  # noqa: F401,F403  screening, queries, prepared databases, analyses
from ._screening import __all__ as _screening_names

__all__ = ["Error", "KTShapeWarning"] + list(_core_names) + list(_screening_names)
