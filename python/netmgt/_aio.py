"""A session driven by the running asyncio loop: a reader on its descriptor
and one timer for its next_ms, kept while anything it posted through
send_async is pending."""

import asyncio


class _Watch:
    """What a session has on one loop: whether its reader is added, and its
    timer."""

    def __init__(self, loop, fd):
        self.loop = loop
        self.fd = fd
        self.timer = None

    def stop(self):
        if self.timer is not None:
            self.timer.cancel()
            self.timer = None
        if not self.loop.is_closed():
            self.loop.remove_reader(self.fd)


def send(session, notification, timeout):
    """Posts notification on session; the future that says how it ended."""
    loop = asyncio.get_running_loop()
    future = loop.create_future()
    session.post(notification, lambda error: _settle(future, error), timeout)
    watch = session._watch
    if watch is None or watch.loop is not loop:
        forget(session)
        watch = _Watch(loop, session.fileno())
        session._watch = watch
        loop.add_reader(watch.fd, _run, session)
    _schedule(session, watch)
    return future


def forget(session):
    """Stops watching session on its loop (before it closes, or when
    nothing it posted through send_async is pending)."""
    watch, session._watch = session._watch, None
    if watch is not None:
        watch.stop()


def _settle(future, error):
    if future.done():  # cancelled: the notification went on regardless
        return
    if error is None:
        future.set_result(None)
    else:
        future.set_exception(error)


def _run(session):
    watch = session._watch
    if watch is None:
        return
    if watch.timer is not None:  # woken by the reader: set again below
        watch.timer.cancel()
        watch.timer = None
    try:
        session.process()
    except Exception as e:  # a callback's, or the session's own failure
        watch.loop.call_exception_handler(
            {"message": "netmgt: processing a session failed",
             "exception": e}
        )
    if session._watch is watch:
        _schedule(session, watch)


def _schedule(session, watch):
    """Sets the timer for the session's next_ms, or stops watching when
    nothing is pending."""
    ms = None if session.closed else session.next_ms()
    if ms is None:
        if not session._pending:
            forget(session)
        elif watch.timer is not None:
            watch.timer.cancel()
            watch.timer = None
        return
    when = watch.loop.time() + ms / 1000
    if watch.timer is not None:
        if watch.timer.when() <= when:
            return
        watch.timer.cancel()
    watch.timer = watch.loop.call_at(when, _run, session)
