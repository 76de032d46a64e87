/*
 * Tracks how far a receiver's engine is known: localizing keys to its ID makes it discovered, a
 * proven time makes it synchronized. usm_peer_start must come first, because it sets the key
 * pointers that usm_peer_learn_engine writes through. usm_peer_ready and usm_peer_time_now then
 * read what was learned.
 */
#include "usm/usm_peer.h"

#include <cstring>

#include "base/deadline.h"
#include "base/secret_memory.h"

namespace netmgt {

Problem usm_peer_start(const UsmUser& user, UsmKey* auth_key, UsmKey* priv_key,
                       UsmPeer* peer) {
    peer->state = UsmPeer::State::unknown;
    peer->configured = false;
    peer->engine_id_len = 0;
    peer->boots = 0;
    peer->time = 0;
    peer->learned_ms = 0;
    peer->auth_key = auth_key;
    peer->priv_key = priv_key;
    if (!user.has_engine_id) {
        return {};
    }
    peer->configured = true;
    return usm_peer_learn_engine(user, user.engine_id, user.engine_id_len,
                                 peer);
}

Problem usm_peer_learn_engine(const UsmUser& user, const uint8_t* engine_id,
                              size_t engine_id_len, UsmPeer* peer) {
    const Problem p = usm_localize(user, engine_id, engine_id_len,
                                   peer->auth_key, peer->priv_key);
    if (!p.ok()) {
        return p;
    }
    // The ID and state change after the keys are localized, so a failure cannot mark the new
    // engine as discovered.
    std::memcpy(peer->engine_id, engine_id, engine_id_len);
    peer->engine_id_len = engine_id_len;
    peer->state = UsmPeer::State::discovered;
    return {};
}

void usm_peer_learn_time(int32_t boots, int32_t time, bool proven,
                         UsmPeer* peer) {
    peer->boots = boots;
    peer->time = time;
    peer->learned_ms = monotonic_ms();
    // Unproven figures are stored too, but do not raise the state.
    if (proven) {
        peer->state = UsmPeer::State::synchronized;
    }
}

int32_t usm_peer_time_now(const UsmPeer& peer) {
    // Whole seconds are added: a time of 1000 learned 2,700 ms ago gives 1002. The 64-bit sum lets
    // the result stop at INT32_MAX instead of overflowing.
    const int64_t since = (monotonic_ms() - peer.learned_ms) / 1000;
    const int64_t time = int64_t{peer.time} + since;
    return static_cast<int32_t>(time > INT32_MAX ? INT32_MAX : time);
}

void usm_peer_forget(UsmPeer* peer) {
    if (peer->configured) {
        return;
    }
    peer->state = UsmPeer::State::unknown;
    peer->engine_id_len = 0;
}

// Receivers check timeliness for authenticated messages only, so without authentication the engine
// ID is enough.
bool usm_peer_ready(const UsmUser& user, const UsmPeer& peer) {
    return peer.state == UsmPeer::State::synchronized ||
           (peer.state == UsmPeer::State::discovered && !user.auth);
}

void usm_peer_wipe(UsmPeer* peer) {
    if (peer->auth_key != nullptr) {
        wipe(peer->auth_key, sizeof *peer->auth_key);
    }
    if (peer->priv_key != nullptr) {
        wipe(peer->priv_key, sizeof *peer->priv_key);
    }
}

}  // namespace netmgt
