"""ktshape: 3-D shape and colour overlays and screening."""

from ._core import *
from ._screening import *

class Error(RuntimeError):
    """A ktshape call failed; the message says why."""

class KTShapeWarning(UserWarning):
    """A warning from the ktshape library."""
