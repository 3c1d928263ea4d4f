"""The wCom protocol, from the peer's side."""

from .device import Device, Refused
from .keys import PrivateKey, PublicKey
from .link import Link
from .message import Content, Kind, Message, Segment, json_body
from .session import Reply, Session
from .values import ComID, Tag, Value, pack_value, read_value, ui8

__all__ = ["ComID", "Content", "Device", "Kind", "Link", "Message", "PrivateKey", "PublicKey", "Refused", "Reply",
           "Segment", "Session", "Tag", "Value", "json_body", "pack_value", "read_value", "ui8"]
