// What a session knows of one receiver's SNMPv3 engine, kept across sends
// so that an inform to a known engine needs no discovery: its engine ID,
// its boots and time as last learned, and the user's keys localized to it.
#ifndef NETMGT_USM_USM_PEER_H
#define NETMGT_USM_USM_PEER_H

#include <cstddef>
#include <cstdint>

#include "usm/usm_crypto.h"
#include "usm/usm_user.h"

namespace netmgt {

struct UsmPeer {
    enum class State : uint8_t {
        unknown,       // engine ID to be discovered
        discovered,    // engine ID known, its time not proven
        synchronized,  // boots and time from an authenticated message
    } state;
    bool configured;  // engine-id given: never re-learned
    uint8_t engine_id[kMaxEngineId];
    size_t engine_id_len;
    int32_t boots;
    int32_t time;
    int64_t learned_ms;  // on the monotonic clock
    // Localized keys, in secret storage.
    UsmKey* auth_key;
    UsmKey* priv_key;
};

// A peer of the user: the configured engine ID (keys localized at once), or
// one yet to be discovered.  auth_key and priv_key point into secret storage.
Problem usm_peer_start(const UsmUser& user, UsmKey* auth_key, UsmKey* priv_key,
                       UsmPeer* peer);

// Learns an engine ID (from a discovery Report) and localizes the keys.
Problem usm_peer_learn_engine(const UsmUser& user, const uint8_t* engine_id,
                              size_t engine_id_len, UsmPeer* peer);

// Sets the receiver's boots and time as a message of it says now.
void usm_peer_learn_time(int32_t boots, int32_t time, bool proven,
                         UsmPeer* peer);

// The receiver's time now, by what was learned and the time since.
int32_t usm_peer_time_now(const UsmPeer& peer);

// Forgets a discovered engine, as when the receiver no longer knows the
// engine ID we use for it.
void usm_peer_forget(UsmPeer* peer);

// Whether informs to the peer can go at once: its engine and, for
// authenticated users, its time are known.
bool usm_peer_ready(const UsmUser& user, const UsmPeer& peer);

void usm_peer_wipe(UsmPeer* peer);

}  // namespace netmgt

#endif
