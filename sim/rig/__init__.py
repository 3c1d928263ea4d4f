"""Runs the unmodified program among the stand-ins, in namespaces of its own."""

from .controller import Controller
from .sandbox import SerialPort
from .site import Rig

__all__ = ["Controller", "Rig", "SerialPort"]
