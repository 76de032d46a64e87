"""The exceptions: one base class, netmgt.Error, and a subclass per family.

The library's texts never quote a secret (a community, a passphrase or a
key); neither do the texts this package writes itself, which name a
setting's keyword but never its value.
"""

import enum

from . import _library


ErrorCode = enum.IntEnum("ErrorCode", _library.ERROR_CODES)
ErrorCode.__doc__ = (
    "The library's error codes (netmgt.h's NETMGT_ERR_*), as Error.code."
)


class Error(Exception):
    """A failure the library reported.

    str(error) is the library's one-line text.  Attributes:

    code       the error code, an ErrorCode (an int) where the code is known
    attribute  the 1-based position of the attribute a refusal is about
               (bindings are counted after the attributes), else 0
    errno      the system's errno behind a socket failure, else 0
    """

    def __init__(self, message, code, attribute=0, errno=0):
        super().__init__(message)
        try:
            self.code = ErrorCode(code)
        except ValueError:
            self.code = code
        self.attribute = attribute
        self.errno = errno

    def __repr__(self):
        return (
            f"{type(self).__name__}({str(self)!r}, code={int(self.code)}, "
            f"attribute={self.attribute}, errno={self.errno})"
        )

    def __reduce__(self):
        return (
            type(self),
            (str(self), int(self.code), self.attribute, self.errno),
        )


class ConfigError(Error):
    """The settings or the configuration file are unusable (a keyword or a
    value refused, a file that cannot be read: code CONFIG, or ARGUMENT for
    a setting of the program's), or SNMPv3 needs Nettle and it cannot be
    loaded."""


class DestinationError(ConfigError):
    """The destination text is empty or malformed, or its port is bad."""


class ResolveError(Error):
    """A receiver's host name did not resolve."""


class Refused(Error, ValueError):
    """The notification was refused before anything was sent: a bad name,
    object identifier, type or length, or one that would not fit a
    datagram.  Also a ValueError."""


class DeliveryError(Error):
    """The notification could not be delivered: a socket call failed or a
    datagram could not leave in time."""


class Unacknowledged(DeliveryError):
    """An inform was not acknowledged by every receiver in time."""


class Closed(Error):
    """The session was closed before the notification was delivered, or is
    used after close()."""


class QueueFull(Error):
    """Too many posted notifications are waiting (10,000)."""


class WrongProcess(Error):
    """The session was opened by another process (it was used after
    fork()); open a new one in this process."""


_FAMILIES = {
    ErrorCode.DESTINATION: DestinationError,
    ErrorCode.RESOLVE: ResolveError,
    ErrorCode.ARGUMENT: Refused,
    ErrorCode.TYPE: Refused,
    ErrorCode.LENGTH: Refused,
    ErrorCode.OBJECT_ID: Refused,
    ErrorCode.NAME: Refused,
    ErrorCode.TOO_BIG: Refused,
    ErrorCode.SOCKET: DeliveryError,
    ErrorCode.TIMEOUT: DeliveryError,
    ErrorCode.CONFIG: ConfigError,
    ErrorCode.UNACKNOWLEDGED: Unacknowledged,
    ErrorCode.CRYPTO: ConfigError,
    ErrorCode.CLOSED: Closed,
    ErrorCode.QUEUE_FULL: QueueFull,
    ErrorCode.OTHER_PROCESS: WrongProcess,
}


def error_from(record, text, opening=False):
    """The exception for a NetmgtError record and the library's text
    (bytes), of the class of its code's family.  When a session is opening,
    the only arguments that can be refused are its settings: a ConfigError
    then."""
    message = text.decode("utf-8", "backslashreplace") if text else ""
    family = _FAMILIES.get(record.code, Error)
    if opening and record.code == ErrorCode.ARGUMENT:
        family = ConfigError
    return family(message, record.code, record.attribute, record.sys_errno)


def closed():
    """The error of a call on a closed session."""
    return Closed("the session is closed", ErrorCode.CLOSED)
