"""libnetmgt loaded through ctypes: its structures and its calls' prototypes.

The library is found by its soname, libnetmgt.so.1, through the system's
loader (so LD_LIBRARY_PATH works), or at the path NETMGT_LIBRARY names.
Every call goes through ctypes.CDLL, which releases the GIL for the
duration of the foreign call.
"""

import ctypes
import os

SONAME = "libnetmgt.so.1"

# The error codes of netmgt.h, by name.
ERROR_CODES = {
    "OK": 0,
    "DESTINATION": 1,
    "RESOLVE": 2,
    "ARGUMENT": 3,
    "STARTED": 4,
    "NOT_STARTED": 5,
    "TYPE": 6,
    "LENGTH": 7,
    "OBJECT_ID": 8,
    "NAME": 9,
    "TOO_BIG": 10,
    "SOCKET": 11,
    "TIMEOUT": 12,
    "CONFIG": 13,
    "UNACKNOWLEDGED": 14,
    "CRYPTO": 15,
    "CLOSED": 16,
    "QUEUE_FULL": 17,
    "NO_MEMORY": 18,
    "OTHER_PROCESS": 19,
}

# The attribute type codes of netmgt.h.
INTEGER = 5
FLOAT = 7
STRING = 9
UNIX_TIME = 13
ENUMERATION = 14
OCTET_STRING = 16
OBJECT_ID = 17
IP_ADDRESS = 19
COUNTER = 20
GAUGE = 21
TIMETICKS = 22
COUNTER64 = 23

NAME_SIZE = 128


class Timeval(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_usec", ctypes.c_long)]


class AttributeRecord(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char * NAME_SIZE),
        ("type", ctypes.c_int32),
        ("length", ctypes.c_int32),
        ("value", ctypes.c_void_p),
    ]


class NetmgtError(ctypes.Structure):
    _fields_ = [
        ("code", ctypes.c_int32),
        ("attribute", ctypes.c_int32),
        ("sys_errno", ctypes.c_int32),
    ]


class NetmgtNotification(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("origin", ctypes.c_char_p),
        ("agent", ctypes.c_int32),
        ("group", ctypes.c_char_p),
        ("priority", ctypes.c_int32),
        ("attributes", ctypes.POINTER(AttributeRecord)),
        ("attribute_count", ctypes.c_size_t),
        ("notification_oid", ctypes.c_char_p),
        ("bindings", ctypes.POINTER(AttributeRecord)),
        ("binding_count", ctypes.c_size_t),
    ]


class NetmgtStats(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("sent", ctypes.c_uint64),
        ("acknowledged", ctypes.c_uint64),
        ("failed", ctypes.c_uint64),
        ("retransmitted", ctypes.c_uint64),
        ("kept", ctypes.c_uint64),
        ("in_flight", ctypes.c_uint64),
        ("queued", ctypes.c_uint64),
    ]


DONE_FN = ctypes.CFUNCTYPE(
    None, ctypes.c_void_p, ctypes.POINTER(NetmgtError), ctypes.c_char_p
)
LOG_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p)

_session = ctypes.c_void_p
_texts = ctypes.POINTER(ctypes.c_char_p)

# name: (result type, argument types)
_PROTOTYPES = {
    "netmgt_version": (ctypes.c_char_p, []),
    "netmgt_session_open_with": (
        _session,
        [ctypes.c_char_p, _texts, _texts, Timeval],
    ),
    "netmgt_session_start": (
        _session,
        [ctypes.c_char_p, _texts, _texts, Timeval],
    ),
    "netmgt_session_set_log": (None, [_session, LOG_FN, ctypes.c_void_p]),
    "netmgt_session_stats": (
        ctypes.c_int32,
        [_session, ctypes.POINTER(NetmgtStats)],
    ),
    "netmgt_session_error": (ctypes.POINTER(NetmgtError), [_session]),
    "netmgt_session_strerror": (ctypes.c_char_p, [_session]),
    "netmgt_session_send": (
        ctypes.c_int32,
        [_session, ctypes.POINTER(NetmgtNotification), Timeval],
    ),
    "netmgt_session_post": (
        ctypes.c_int32,
        [
            _session,
            ctypes.POINTER(NetmgtNotification),
            Timeval,
            DONE_FN,
            ctypes.c_void_p,
        ],
    ),
    "netmgt_session_fd": (ctypes.c_int, [_session]),
    "netmgt_session_next_ms": (ctypes.c_int32, [_session]),
    "netmgt_session_process": (ctypes.c_int32, [_session]),
    "netmgt_session_close": (None, [_session]),
}


def _load():
    path = os.environ.get("NETMGT_LIBRARY") or SONAME
    try:
        library = ctypes.CDLL(path)
    except OSError as e:
        where = "NETMGT_LIBRARY" if path != SONAME else "the system's loader"
        raise ImportError(
            f"netmgt: cannot load {path} (through {where}): {e}"
        ) from None
    for name, (result, arguments) in _PROTOTYPES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            raise ImportError(
                f"netmgt: {path} has no {name}: libnetmgt 1.2 or later "
                "is needed"
            ) from None
        function.restype = result
        function.argtypes = arguments
    return library


lib = _load()


def timeval(seconds):
    """seconds (a number) as a struct timeval; negative counts as zero."""
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise TypeError(
            "a time-out is a number of seconds, not "
            f"{type(seconds).__name__}"
        )
    if seconds != seconds or seconds > 1e9:
        raise ValueError(f"time-out of {seconds} seconds is out of range")
    micros = max(0, round(seconds * 1_000_000))
    return Timeval(micros // 1_000_000, micros % 1_000_000)
