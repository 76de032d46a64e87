// SNMPv3 messages of the User-based Security Model: a whole encrypted
// message checked and decrypted by a decoder apart from the library's code,
// this host's engine ID and time, and how the exchange with an inform's
// receiver judges what comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/process.h"
#include "usm/engine_id.h"
#include "usm/usm_session.h"
#include "wire/binding.h"
#include "wire/message.h"
#include "wire/notification.h"

namespace {

using namespace netmgt;

ObjectId enterprise_of(std::vector<uint32_t> arcs) {
    ObjectId e{};
    oid_append(&e, arcs.data(), arcs.size());
    return e;
}

const Notification& worked_example() {
    static Notification n;
    static bool made = false;
    if (!made) {
        made = true;
        notification_start(&n, enterprise_of({1, 3, 6, 1, 4, 1, 8072, 9999, 9999}),
                           "host7", 100, "grp", 1);
        AttributeRecord count{};
        std::strcpy(count.name, "count");
        static const int32_t three = 3;
        count.type = NETMGT_INTEGER;
        count.length = 4;
        count.value = &three;
        notification_add(&n, count);
    }
    return n;
}

UsmSettings settings(AuthProtocol auth, const char* auth_pass, PrivProtocol priv,
                     const char* priv_pass, const std::vector<uint8_t>& engine) {
    UsmSettings s{};
    std::memcpy(s.user, "netops", 6);
    s.user_len = 6;
    s.has_auth = auth_pass != nullptr;
    s.auth = auth;
    if (auth_pass != nullptr) {
        s.auth_secret.len = std::strlen(auth_pass);
        std::memcpy(s.auth_secret.bytes, auth_pass, s.auth_secret.len);
    }
    s.has_priv = priv_pass != nullptr;
    s.priv = priv;
    if (priv_pass != nullptr) {
        s.priv_secret.len = std::strlen(priv_pass);
        std::memcpy(s.priv_secret.bytes, priv_pass, s.priv_secret.len);
    }
    s.has_engine_id = !engine.empty();
    if (!engine.empty()) {
        std::memcpy(s.engine_id, engine.data(), engine.size());
    }
    s.engine_id_len = engine.size();
    return s;
}

const std::vector<uint8_t> kEngine = bytes_of_hex("80001f8805 0102030405060708090a0b0c0d0e0f10");
const uint8_t kSalt[8] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8};

// The trap of the worked example as a message of s's engine, with every
// value that is random or timed fixed.
std::vector<uint8_t> fixed_trap(const UsmSession& s, std::string* scoped_hex) {
    UsmEnvelope e{};
    e.engine_id = s.engine_id;
    e.engine_id_len = s.engine_id_len;
    e.boots = 1;
    e.time = 60000000;
    e.user = s.user;
    e.user_len = s.user_len;
    e.flags = static_cast<uint8_t>((s.auth ? kMsgFlagAuth : 0) | (s.priv ? kMsgFlagPriv : 0));
    e.msg_id = 0x1234;
    e.auth_key = &s.auth_key;
    e.priv_key = &s.priv_key;
    e.salt = kSalt;
    const ScopedPduFields fields{s.engine_id, s.engine_id_len, s.context, s.context_len,
                                 notification_pdu(worked_example(), kTagTrapV2,
                                                  0x5356c39e, 173614)};
    std::vector<uint8_t> scoped(scoped_pdu_size(fields));
    BerWriter w = ber_writer(scoped.data(), scoped.size());
    put_scoped_pdu(&w, fields);
    *scoped_hex = hex_of(scoped);
    std::vector<uint8_t> buf(kMaxMessageSize);
    size_t len = 0;
    EXPECT_TRUE(usm_encode(s, e, fields, buf.data(), buf.size(), &len).ok());
    buf.resize(len);
    return buf;
}

// What the decoder apart from the library reads from a message.
std::vector<std::string> independently_decoded(const std::vector<uint8_t>& message,
                                               const char* auth, const char* auth_pass,
                                               const char* priv, const char* priv_pass) {
    ProcessResult r = run_process(PYTHON3, {"python3", USM_MESSAGE_SCRIPT, hex_of(message),
                                            auth, auth_pass, priv, priv_pass},
                                  {"PATH=/usr/bin:/bin"}, 30000);
    EXPECT_EQ(r.status, 0) << r.err;
    return split_lines(r.out);
}

// Worked out once, and checked on every run by the decoder apart from the
// library: digest, engine fields and the decrypted scoped PDU.
TEST(UsmMessage, WholeEncryptedMessageDecodesIndependently) {
    UsmSession s;
    ASSERT_TRUE(usm_prepare(settings(AuthProtocol::sha256, "authpass123", PrivProtocol::aes128,
                                     "privpass456", kEngine),
                            true, worked_example().enterprise, &s)
                    .ok());
    std::string scoped;
    const std::vector<uint8_t> message = fixed_trap(s, &scoped);
    const std::string golden =
        "30820123020103300f02021234020300ffe3040103020103044e304c04158000"
        "1f88050102030405060708090a0b0c0d0e0f1002010102040393870004066e65"
        "746f70730418fa8a54b6fe7bed00e00b860a24ff4a1f8bcec157f9fe14240408"
        "a1a2a3a4a5a6a7a80481bc0b0c112e341ba7ea9b5aa9a8805781a9ee88c67f80"
        "35b2f6675a7b086189542de1d8cfeeea834479908af74b22f8546118a2b34cdf"
        "2277636dad3eb872c9442fc91d65355494561923ac7a9bee8655e979f6ce3df1"
        "e8eb17b7c9db75ce9652f3065b4c4521efd2af2ff7334830aab30019ae26a832"
        "ada692dc998c2fe13c88524f2ed9870ed3c7090434a921073704c70ef32724ce"
        "78b82a960634b823f81dd5716729df123768c31e3cb548bb2107c08ca3e28b83"
        "1f1e5ed0241214";
    EXPECT_EQ(hex_of(message), golden);
    const std::vector<std::string> fields =
        independently_decoded(message, "sha256", "authpass123", "aes128", "privpass456");
    const std::vector<std::string> want = {
        "msgID 4660",
        "flags 03",
        "engine 80001f88050102030405060708090a0b0c0d0e0f10",
        "boots 1",
        "time 60000000",
        "user netops",
        "digest right",
        "scoped " + scoped,
    };
    EXPECT_EQ(fields, want);
    usm_wipe(&s);
}

TEST(UsmMessage, EveryProtocolPairDecodesIndependently) {
    struct Case {
        AuthProtocol auth;
        const char* auth_name;
        PrivProtocol priv;
        const char* priv_name;
    };
    const Case cases[] = {
        {AuthProtocol::sha1, "sha1", PrivProtocol::aes128, "aes128"},
        {AuthProtocol::sha1, "sha1", PrivProtocol::aes256, "aes256"},
        {AuthProtocol::sha224, "sha224", PrivProtocol::aes192, "aes192"},
        {AuthProtocol::sha384, "sha384", PrivProtocol::aes256, "aes256"},
        {AuthProtocol::sha512, "sha512", PrivProtocol::aes256, "aes256"},
    };
    for (const Case& c : cases) {
        UsmSession s;
        ASSERT_TRUE(usm_prepare(settings(c.auth, "authpass123", c.priv, "privpass456", kEngine),
                                true, worked_example().enterprise, &s)
                        .ok());
        std::string scoped;
        const std::vector<std::string> fields = independently_decoded(
            fixed_trap(s, &scoped), c.auth_name, "authpass123", c.priv_name, "privpass456");
        ASSERT_EQ(fields.size(), 8u) << c.auth_name << " " << c.priv_name;
        EXPECT_EQ(fields[6], "digest right") << c.auth_name << " " << c.priv_name;
        EXPECT_EQ(fields[7], "scoped " + scoped) << c.auth_name << " " << c.priv_name;
        usm_wipe(&s);
    }
}

// Its prefix carries the enterprise number with the top bit set and format
// 5; the rest is HMAC-SHA-256 keyed with the machine ID (values from
// Python's hmac module).
TEST(EngineId, DerivedFromEnterpriseAndMachine) {
    struct Case {
        std::vector<uint32_t> enterprise;
        const char* machine;
        const char* id;
    };
    const Case cases[] = {
        {{1, 3, 6, 1, 4, 1, 8072, 9999, 9999}, "3d1219c7c4c5404aaa1f6d2a48adfda4",
         "80001f8805 57605d90d9cac870dcaf066d952ced4a"},
        {{1, 3, 6, 1, 4, 1, 99999}, "3d1219c7c4c5404aaa1f6d2a48adfda4",
         "8001869f05 57605d90d9cac870dcaf066d952ced4a"},
        {{1, 3, 6, 1, 4, 1, 8072}, "00112233445566778899aabbccddeeff",
         "80001f8805 3f9ed4c64f4617e11ac8fb1440e6b6eb"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> machine = bytes_of_hex(c.machine);
        uint8_t id[32];
        size_t len = 0;
        ASSERT_TRUE(engine_id_of_machine(enterprise_of(c.enterprise), machine.data(), id, &len).ok());
        EXPECT_EQ(hex_of(id, len), hex_of(bytes_of_hex(c.id)));
    }
    uint8_t id[32];
    size_t len = 0;
    const std::vector<uint8_t> machine(16, 0);
    EXPECT_EQ(engine_id_of_machine(enterprise_of({1, 3, 6, 1, 4, 1, 2147483648u}),
                                   machine.data(), id, &len)
                  .code,
              NETMGT_ERR_CONFIG);
    // This host's: the same on every call.
    uint8_t again[32];
    size_t again_len = 0;
    const ObjectId e = enterprise_of({1, 3, 6, 1, 4, 1, 8072});
    ASSERT_TRUE(local_engine_id(e, id, &len).ok());
    ASSERT_TRUE(local_engine_id(e, again, &again_len).ok());
    EXPECT_EQ(hex_of(id, len), hex_of(again, again_len));
}

TEST(EngineTime, BootsStayAndTimeNeverGoesBack) {
    int32_t boots = 0;
    int32_t time = 0;
    local_engine_time(&boots, &time);
    EXPECT_EQ(boots, 1);
    const int64_t since_epoch = ::time(nullptr) - 1735689600;
    EXPECT_LE(std::llabs(int64_t{time} - since_epoch), 2);
    for (int i = 0; i < 1000; i++) {
        int32_t later_boots = 0;
        int32_t later = 0;
        local_engine_time(&later_boots, &later);
        ASSERT_EQ(later_boots, boots);
        ASSERT_GE(later, time);
        time = later;
    }
}

// ---- the exchange with an inform's receiver ----

const uint32_t kUnknownEngineIds[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 4, 0};
const uint32_t kNotInTimeWindows[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 0};
const uint32_t kUnknownUserNames[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 3, 0};
const uint32_t kWrongDigests[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 5, 0};

// The receiver's side: it answers with its own keys.
class Receiver {
public:
    explicit Receiver(const char* auth_pass = "authpass123",
                      const char* priv_pass = "privpass456") {
        EXPECT_TRUE(usm_prepare(settings(AuthProtocol::sha256, auth_pass, PrivProtocol::aes128,
                                         priv_pass, kEngine),
                                true, worked_example().enterprise, &session_)
                        .ok());
    }
    ~Receiver() { usm_wipe(&session_); }

    // A Report naming counter, at the given flags, about msg_id.
    std::vector<uint8_t> report(int32_t msg_id, const uint32_t* counter, uint8_t flags,
                                int32_t boots = 7, int32_t time = 1000) {
        binding_.clear();
        binding_.resize(64);
        BerWriter w = ber_writer(binding_.data(), binding_.size());
        put_binding(&w, counter, 11, integer_value(kTagCounter32, 1));
        binding_.resize(w.len);
        PduFields pdu{};
        pdu.tag = kTagReport;
        pdu.request_id = 1;
        pdu.bindings = binding_.data();
        pdu.bindings_len = binding_.size();
        return answer(msg_id, flags, boots, time, pdu);
    }

    std::vector<uint8_t> response(int32_t msg_id, int32_t request_id, uint8_t flags) {
        PduFields pdu{};
        pdu.tag = kTagResponse;
        pdu.request_id = request_id;
        return answer(msg_id, flags, 7, 1000, pdu);
    }

private:
    std::vector<uint8_t> answer(int32_t msg_id, uint8_t flags, int32_t boots, int32_t time,
                                const PduFields& pdu) {
        UsmEnvelope e{};
        e.engine_id = session_.engine_id;
        e.engine_id_len = session_.engine_id_len;
        e.boots = boots;
        e.time = time;
        e.user = session_.user;
        e.user_len = session_.user_len;
        e.flags = flags;
        e.msg_id = msg_id;
        e.auth_key = &session_.auth_key;
        e.priv_key = &session_.priv_key;
        e.salt = kSalt;
        const ScopedPduFields fields{session_.engine_id, session_.engine_id_len, nullptr, 0,
                                     pdu};
        std::vector<uint8_t> buf(4096);
        size_t len = 0;
        EXPECT_TRUE(usm_encode(session_, e, fields, buf.data(), buf.size(), &len).ok());
        buf.resize(len);
        return buf;
    }

    UsmSession session_;
    std::vector<uint8_t> binding_;
};

struct Sender {
    Sender(const char* auth_pass = "authpass123") {
        EXPECT_TRUE(usm_prepare(settings(AuthProtocol::sha256, auth_pass, PrivProtocol::aes128,
                                         "privpass456", {}),
                                false, worked_example().enterprise, &session)
                        .ok());
        usm_peer_start(&session, &peer);
    }
    ~Sender() {
        usm_peer_wipe(&peer);
        usm_wipe(&session);
    }
    UsmReply take(std::vector<uint8_t> d) {
        return usm_accept_reply(&session, &peer, d.data(), d.size(), &cause, &status);
    }
    UsmSession session;
    UsmPeer peer;
    UsmCause cause = UsmCause::error_status;
    int32_t status = -1;
};

constexpr uint8_t kNoAuth = 0;
constexpr uint8_t kAuthPriv = kMsgFlagAuth | kMsgFlagPriv;

TEST(UsmExchange, DiscoveryThenTimeThenAcknowledgement) {
    Receiver receiver;
    Sender sender;
    ASSERT_EQ(sender.peer.step, UsmPeer::Step::discover);
    // A Report about another message is not the answer.
    EXPECT_EQ(sender.take(receiver.report(sender.peer.msg_id + 1, kUnknownEngineIds, kNoAuth)),
              UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.report(sender.peer.msg_id, kUnknownEngineIds, kNoAuth)),
              UsmReply::next_step);
    EXPECT_EQ(sender.peer.step, UsmPeer::Step::synchronize);
    EXPECT_EQ(hex_of(sender.peer.engine_id, sender.peer.engine_id_len), hex_of(kEngine));
    // The receiver's time counts only when its digest proves it.
    EXPECT_EQ(sender.take(receiver.report(sender.peer.msg_id, kNotInTimeWindows, kNoAuth)),
              UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.report(sender.peer.msg_id, kNotInTimeWindows,
                                          kMsgFlagAuth, 7, 5000)),
              UsmReply::next_step);
    EXPECT_EQ(sender.peer.step, UsmPeer::Step::inform);
    EXPECT_EQ(sender.peer.sent_boots, 7);
    EXPECT_GE(sender.peer.sent_time, 5000);
    EXPECT_LE(sender.peer.sent_time, 5001);
    // Only an authenticated, encrypted Response to our request counts.
    const int32_t msg_id = sender.peer.msg_id;
    const int32_t request_id = sender.peer.request_id;
    EXPECT_EQ(sender.take(receiver.response(msg_id, request_id, kNoAuth)), UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.response(msg_id, request_id, kMsgFlagAuth)),
              UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.response(msg_id, request_id + 1, kAuthPriv)),
              UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.response(msg_id, request_id, kAuthPriv)),
              UsmReply::acknowledged);
}

TEST(UsmExchange, ForgedAndRefusingAnswers) {
    Receiver receiver;
    Receiver forger("otherpass99", "otherpass99");
    Sender sender;
    ASSERT_EQ(sender.take(receiver.report(sender.peer.msg_id, kUnknownEngineIds, kNoAuth)),
              UsmReply::next_step);
    ASSERT_EQ(sender.take(receiver.report(sender.peer.msg_id, kNotInTimeWindows,
                                          kMsgFlagAuth)),
              UsmReply::next_step);
    // A Response made with other keys is ignored, however right it looks.
    EXPECT_EQ(sender.take(forger.response(sender.peer.msg_id, sender.peer.request_id,
                                          kAuthPriv)),
              UsmReply::ignored);
    std::vector<uint8_t> flipped =
        receiver.response(sender.peer.msg_id, sender.peer.request_id, kAuthPriv);
    flipped.back() ^= 1;
    EXPECT_EQ(sender.take(flipped), UsmReply::ignored);
    // Truncated datagrams are ignored at every length.
    const std::vector<uint8_t> good =
        receiver.response(sender.peer.msg_id, sender.peer.request_id, kAuthPriv);
    for (size_t n = 0; n < good.size(); n++) {
        ASSERT_EQ(sender.take(std::vector<uint8_t>(good.begin(), good.begin() + n)),
                  UsmReply::ignored)
            << n;
    }
    EXPECT_EQ(sender.take(receiver.report(sender.peer.msg_id, kWrongDigests, kNoAuth)),
              UsmReply::failed);
    EXPECT_EQ(sender.cause, UsmCause::wrong_digest);
    EXPECT_EQ(sender.take(receiver.report(sender.peer.msg_id, kUnknownUserNames, kNoAuth)),
              UsmReply::failed);
    EXPECT_EQ(sender.cause, UsmCause::unknown_user);
}

}  // namespace
