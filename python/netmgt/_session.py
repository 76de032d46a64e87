"""netmgt.Session: a libnetmgt session, blocking or driven by an event
loop."""

import ctypes
import itertools
import logging
import threading
import typing
import warnings

from . import _aio, _errors, _library, _notification, _settings, _types

_lib = _library.lib
_log = logging.getLogger("netmgt")
_bytes_log = logging.getLogger("netmgt.bytes")

_DEFAULT_TIMEOUT = 30.0


class Stats(typing.NamedTuple):
    """What a session has done since it opened (Session.stats())."""

    sent: int  # notifications whose datagrams left
    acknowledged: int  # informs acknowledged
    failed: int  # notifications that failed
    retransmitted: int  # copies sent again
    kept: int  # informs put in the spool
    in_flight: int  # as of now: sent, not yet decided
    queued: int  # as of now: posted, not yet sent


def _c_notification(notification):
    if not isinstance(notification, _notification.Notification):
        raise TypeError(
            "send a netmgt.Notification, not "
            f"{type(notification).__name__}"
        )
    return notification._c


class Session:
    """A session to one destination: settings read and receivers resolved
    once, then any number of notifications sent.

        with netmgt.Session("127.0.0.1:162", config="", notify="inform",
                            retries=2, timeout=0.5) as session:
            session.send(netmgt.Notification("host7", 100, "disks", 2,
                                             {"free": netmgt.Gauge(12)}))

    destination is a name in the configuration file or an address:
    "host", "host:port", "[v6]:port", "udp:host[:port]",
    "udp6:[v6][:port]" or "snmp://[community@]host[:port]".  The settings
    are the keywords of a destination block of netmgt.conf(5) with an
    underscore for each hyphen (engine_id, spool_limit), their values as
    text or numbers: notify="inform", version="3", user="netops",
    auth="SHA-256 passphrase", priv="AES passphrase", retries=2,
    timeout=0.5, spool="/var/spool/netmgt", debug=1.  They apply to this
    session only and win over the file; config="" reads no file and no
    environment at all, config=PATH reads that file in place of the usual
    search.  The library copies secrets into its own protected memory and
    this package drops its copies when the opening returns; Python cannot
    wipe the str objects the caller passed, which live on as long as the
    caller keeps them.

    Opening resolves the receivers' names within lookup_timeout seconds,
    blocking (Session.start() does not).  A failure raises the family of
    netmgt.Error it belongs to (ConfigError, DestinationError,
    ResolveError...).  With "debug" not given, debug lines are asked for
    when the "netmgt" logger is enabled for DEBUG; they go to that logger
    (the message bytes in hex, at debug=2, to "netmgt.bytes").

    A session is used by one thread at a time (calls from several threads
    are serialised); blocking calls release the GIL.  close() it, or use it
    as a context manager.
    """

    def __init__(self, destination, *, lookup_timeout=30.0, **settings):
        self._open(_lib.netmgt_session_open_with, destination, lookup_timeout,
                   settings)

    @classmethod
    def start(cls, destination, *, lookup_timeout=30.0, **settings):
        """Opens a session as Session() does, but returns at once: the
        names are looked up in the background (for lookup_timeout seconds at
        most).  The session's descriptor becomes readable when the look-up
        ends; process() completes the opening (send_async's loop does it).
        Posts queue behind the look-up, send() waits for it within its own
        time-out, and a look-up that fails fails them with ResolveError.  A
        bad destination text or setting is refused at once."""
        session = cls.__new__(cls)
        session._open(_lib.netmgt_session_start, destination, lookup_timeout,
                      settings)
        return session

    def _open(self, opener, destination, lookup_timeout, settings):
        self._handle = None
        self._lock = threading.RLock()
        self._pending = {}
        self._keys = itertools.count(1)
        self._callback_errors = []
        self._dispatching = False
        self._close_wanted = False
        self._watch = None
        self._timeout = None
        self._timeval = None
        # One C function for every post and one for the log lines, alive as
        # long as the session: the library may call them until it is
        # closed.
        self._done_fn = _library.DONE_FN(self._on_done)
        self._log_fn = _library.LOG_FN(_on_log)
        try:
            if not isinstance(destination, str):
                raise TypeError(
                    f"destination is a str, not {type(destination).__name__}"
                )
            if "debug" not in settings and _log.isEnabledFor(logging.DEBUG):
                settings["debug"] = 1
            arrays = _settings.SettingArrays(settings)
            try:
                handle = opener(
                    _types.text_bytes(destination, "destination"),
                    arrays.keywords,
                    arrays.values,
                    _library.timeval(lookup_timeout),
                )
            finally:
                arrays.wipe()
        finally:
            # The caller's secrets go no further than this call, not even
            # in a traceback's frames.
            settings.clear()
        if not handle:
            raise MemoryError("netmgt: out of memory opening a session")
        self._handle = ctypes.c_void_p(handle)
        record = _lib.netmgt_session_error(self._handle).contents
        if record.code != 0:
            error = self._last_error(opening=True)
            self._close_handle()
            raise error
        _lib.netmgt_session_set_log(self._handle, self._log_fn, None)

    # ---- blocking ----

    def send(self, notification, timeout=_DEFAULT_TIMEOUT):
        """Sends notification to every receiver and, for informs, waits
        until they acknowledge it: within timeout seconds in all (0: one
        attempt, no waiting).  Raises the netmgt.Error that says why it
        failed (Unacknowledged, Refused, DeliveryError...); the session
        stays usable.  Not from a post() callback (RuntimeError)."""
        c = _c_notification(notification)
        with self._lock:
            handle = self._live_handle()
            if self._dispatching:
                raise RuntimeError(
                    "a callback cannot send and wait: post() instead"
                )
            timeout = self._timeval_of(timeout)
            if not _lib.netmgt_session_send(handle, c, timeout):
                raise self._last_error()

    # ---- from an event loop ----

    def post(self, notification, callback, timeout=_DEFAULT_TIMEOUT):
        """Queues notification and returns at once; callback(error) is
        called once it is decided, with None when it was delivered, else
        the netmgt.Error saying why not, from process() or close(), within
        timeout seconds of this call.  A bad notification or a full queue
        raises at once.  The callback may post again; an exception it
        raises comes out of the process() or close() that called it."""
        if not callable(callback):
            raise TypeError("callback is not callable")
        c = _c_notification(notification)
        key = next(self._keys)
        with self._lock:
            handle = self._live_handle()
            self._pending[key] = callback
            if not _lib.netmgt_session_post(
                handle, c, self._timeval_of(timeout), self._done_fn, key
            ):
                del self._pending[key]
                raise self._last_error()

    def send_async(self, notification, timeout=_DEFAULT_TIMEOUT):
        """Posts notification now and returns an asyncio future, done once
        it is delivered (its result None) or has failed (its exception the
        netmgt.Error); the running loop drives the session meanwhile (a
        reader on fileno(), a timer for next_ms()).  So

            await session.send_async(n)

        sends one, and

            await asyncio.gather(*(session.send_async(n) for n in many))

        keeps them all in flight at once from one task.  Cancelling the
        future does not recall the notification.  Needs a running loop."""
        return _aio.send(self, notification, timeout)

    def fileno(self):
        """The descriptor to watch for reading: when it is readable, or
        after next_ms() milliseconds, call process().  Owned by the
        session."""
        with self._lock:
            fd = _lib.netmgt_session_fd(self._live_handle())
            if fd < 0:
                raise self._last_error()
            return fd

    def next_ms(self):
        """Milliseconds until process() is due for a copy or a time-out (0:
        at once); None when nothing is pending."""
        with self._lock:
            ms = _lib.netmgt_session_next_ms(self._live_handle())
        return None if ms < 0 else ms

    def process(self):
        """Takes the answers that arrived, sends the copies that are due
        and calls the callbacks of what is decided, without blocking.
        Returns how many callbacks it called."""
        with self._lock:
            handle = self._live_handle()
            self._dispatching = True
            try:
                count = _lib.netmgt_session_process(handle)
            finally:
                self._dispatching = False
            if self._close_wanted:
                self.close()
        self._raise_callback_error()
        return count

    # ---- state ----

    def stats(self):
        """The session's counters as a Stats tuple."""
        stats = _library.NetmgtStats()
        stats.size = ctypes.sizeof(_library.NetmgtStats)
        with self._lock:
            if not _lib.netmgt_session_stats(self._live_handle(), stats):
                raise _errors.Error(
                    "the library does not fill this version's statistics",
                    _errors.ErrorCode.ARGUMENT,
                )
        return Stats(*(getattr(stats, name) for name in Stats._fields))

    @property
    def closed(self):
        """True once close() has been called."""
        return self._handle is None

    def close(self):
        """Fails what is still pending with netmgt.Closed (calling its
        callbacks), closes every descriptor and wipes every key and
        secret.  Closing a closed session does nothing.  Called from a
        callback, it takes effect when process() returns."""
        with self._lock:
            if self._dispatching:
                self._close_wanted = True
                return
            if self._handle is None:
                return
            _aio.forget(self)
            self._close_handle()
            self._pending.clear()
        self._raise_callback_error()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            warnings.warn(
                "netmgt.Session was not closed", ResourceWarning, source=self
            )
            self.close()

    def __repr__(self):
        # The destination is not shown: a URI may hold a community.
        state = "closed" if self._handle is None else "open"
        return f"<netmgt.Session {state}>"

    # ---- inside ----

    def _close_handle(self):
        handle, self._handle = self._handle, None
        self._dispatching = True
        try:
            _lib.netmgt_session_close(handle)
        finally:
            self._dispatching = False
            self._close_wanted = False

    def _live_handle(self):
        if self._handle is None:
            raise _errors.closed()
        return self._handle

    def _timeval_of(self, timeout):
        if timeout != self._timeout:
            self._timeval = _library.timeval(timeout)
            self._timeout = timeout
        return self._timeval

    def _last_error(self, opening=False):
        return _errors.error_from(
            _lib.netmgt_session_error(self._handle).contents,
            _lib.netmgt_session_strerror(self._handle),
            opening,
        )

    def _on_done(self, context, result, text):
        callback = self._pending.pop(context, None)
        if callback is None:
            return
        record = result.contents
        error = None if record.code == 0 else _errors.error_from(record, text)
        try:
            callback(error)
        except BaseException as e:  # raised again after the C call returns
            self._callback_errors.append(e)

    def _raise_callback_error(self):
        if not self._callback_errors:
            return
        first, *others = self._callback_errors
        self._callback_errors.clear()
        for other in others:
            _log.error("a netmgt callback failed too", exc_info=other)
        raise first


def _on_log(context, level, line):
    logger = _log if level <= 1 else _bytes_log
    text = line.decode("utf-8", "backslashreplace")
    # The logger's name says where the line comes from, as the prefix does
    # on standard error.
    logger.debug("%s", text.removeprefix("netmgt: "))
