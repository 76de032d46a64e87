// One SNMPv3 inform to one receiver, step by step: discovery of the
// receiver's engine ID, then of its boots and time, then the inform itself,
// each step a message sent again until it is answered.  What is learned
// goes to the receiver's peer (usm_peer.h), so that later informs start at
// the step the peer allows.  The words for each failure are here too.
#ifndef NETMGT_USM_USM_EXCHANGE_H
#define NETMGT_USM_USM_EXCHANGE_H

#include <cstddef>
#include <cstdint>

#include "base/problem.h"
#include "base/text_buffer.h"
#include "usm/usm_peer.h"
#include "usm/usm_user.h"
#include "wire/incoming_message.h"
#include "wire/message.h"

namespace netmgt {

struct UsmStep {
    enum class Step : uint8_t { discover, synchronize, inform } step;
    int32_t msg_id;  // every copy of a step is the same message
    int32_t sent_boots;
    int32_t sent_time;
    uint8_t salt[8];
    int32_t relearned;  // times the receiver sent us back a step
};

// The step an inform to the peer begins with.
void usm_step_start(UsmUser* user, const UsmPeer& peer, UsmStep* step);

// The current step's message: an empty GetRequest for discovery, else the
// inform's PDU (its request-id and bindings in inform).  scratch holds
// kMaxMessageSize bytes.
Problem usm_encode_step(const UsmUser& user, const UsmPeer& peer,
                        const UsmStep& step, const PduFields& inform,
                        uint8_t* scratch, uint8_t* buf, size_t cap,
                        size_t* len);

enum class UsmReply : uint8_t {
    ignored,       // not the answer to the step's message
    next_step,     // the step is done: send the next one now
    acknowledged,  // the inform's Response
    failed,        // the cause says why
};

// Why a receiver refused the inform: the Response's error-status, or the
// usmStats counter its Report names.
enum class UsmCause : uint8_t {
    error_status,
    unknown_engine_id,
    unknown_user,
    wrong_digest,
    security_level,
    decryption,
};

struct UsmVerdict {
    UsmCause cause;
    int32_t error_status;  // with error_status
    bool opened;  // the scopedPDU was authenticated and is now in clear
};

// Judges the datagram d (n bytes, decoded as m, whose msgID is the step's)
// from the peer's address; d may be changed (it is checked and decrypted in
// place).  A Response counts only at the user's level, authenticated and
// decrypted, with request_id; Reports move the exchange on or end it.
UsmReply usm_accept_reply(UsmUser* user, UsmPeer* peer, UsmStep* step,
                          uint8_t* d, size_t n, const V3Message& m,
                          int32_t request_id, UsmVerdict* verdict);

// "engine discovery", "time synchronisation" or "the inform": what went
// unanswered.
const char* usm_step_name(UsmStep::Step step);

// One line for a refusal other than an error-status, naming the receiver
// (where) and the user; written into out (cap bytes).
void usm_describe_refusal(const UsmUser& user, UsmCause cause,
                          const char* where, TextBuffer* out);

// What to check when a step goes unanswered, in parentheses.
const char* usm_silence_hint(const UsmUser& user, UsmStep::Step step);

}  // namespace netmgt

#endif
