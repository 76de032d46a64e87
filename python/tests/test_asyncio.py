"""A session driven by asyncio: thousands in flight from one task, each
future settled once, the loop left clean."""

import asyncio

import pytest

import netmgt


def seq_notification(group, seq):
    return netmgt.Notification("10.0.0.7", 100, group, 2, {"seq": seq})


def logged_seqs(daemon, group):
    seqs = []
    for line in daemon.lines_with(f'"{group}"'):
        for binding in line.split("\t"):
            # The attribute "seq": E.2.1.5.3.115.101.113.
            if ".2.1.5.3.115.101.113 = INTEGER: " in binding:
                seqs.append(int(binding.rsplit(" ", 1)[1]))
    return seqs


def test_a_thousand_informs_in_flight_from_one_task_all_acknowledged(
        snmptrapd):
    daemon = snmptrapd()
    count = 1000

    async def main(session):
        futures = [session.send_async(seq_notification("burst", i),
                                      timeout=60)
                   for i in range(count)]
        in_flight = session.stats()
        results = await asyncio.gather(*futures, return_exceptions=True)
        return in_flight, results, session._watch

    with netmgt.Session(daemon.address, config="", notify="inform",
                        timeout=2, retries=5) as session:
        in_flight, results, watch = asyncio.run(main(session))
        stats = session.stats()
    # All posted before the first was awaited.
    assert in_flight.in_flight + in_flight.queued + in_flight.acknowledged \
        == count
    assert [r for r in results if r is not None] == []
    assert stats.acknowledged == count and stats.failed == 0
    assert sorted(set(logged_seqs(daemon, "burst"))) == list(range(count))
    # Nothing pending: the loop no longer watches the session.
    assert watch is None


def test_an_unanswered_inform_fails_its_future(catcher):
    async def main(session):
        with pytest.raises(netmgt.Unacknowledged):
            await session.send_async(seq_notification("nobody", 1))
        return session._watch

    with netmgt.Session(catcher.address, config="", notify="inform",
                        timeout=0.2, retries=1) as session:
        assert asyncio.run(main(session)) is None


def test_a_refused_notification_raises_at_the_call(catcher):
    async def main(session):
        with pytest.raises(netmgt.Refused):
            session.send_async(netmgt.Notification("h", -1, "g", 1))
        assert session._watch is None

    with netmgt.Session(catcher.address, config="") as session:
        asyncio.run(main(session))


def test_closing_fails_the_futures_still_pending(catcher):
    async def main(session):
        future = session.send_async(seq_notification("pending", 1))
        session.close()
        with pytest.raises(netmgt.Closed):
            await future

    session = netmgt.Session(catcher.address, config="", notify="inform",
                             timeout=5)
    asyncio.run(main(session))
    assert session.closed


def test_a_cancelled_future_does_not_recall_its_notification(catcher):
    async def main(session):
        future = session.send_async(seq_notification("cancelled", 1))
        future.cancel()
        return await asyncio.wait_for(_all_done(session), 10)

    async def _all_done(session):
        while session._pending:
            await asyncio.sleep(0.01)
        return session.stats()

    with netmgt.Session(catcher.address, config="") as session:
        stats = asyncio.run(main(session))
    assert stats.sent == 1
    assert catcher.datagram() is not None


def test_a_started_session_sends_once_its_opening_completes(snmptrapd):
    daemon = snmptrapd()

    async def main():
        with netmgt.Session.start(daemon.address, config="",
                                  notify="inform") as session:
            await asyncio.gather(*(
                session.send_async(seq_notification("started", i))
                for i in range(3)))

    asyncio.run(main())
    # Acknowledged, so logged already.
    assert sorted(logged_seqs(daemon, "started")) == [0, 1, 2]
