// SNMPv3 messages of the User-based Security Model: a whole encrypted
// message checked and decrypted by a decoder apart from the library's code,
// this host's engine ID and time, the user's keys, and how the exchange
// with an inform's receiver judges what comes back and what its peer
// learns for later informs.
#include "usm/usm_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netmgt.h"
#include "support/hex.h"
#include "support/process.h"
#include "usm/engine_id.h"
#include "usm/usm_exchange.h"
#include "usm/usm_peer.h"
#include "usm/usm_user.h"
#include "wire/binding.h"
#include "wire/incoming_message.h"
#include "wire/message.h"
#include "wire/notification.h"

namespace {

using namespace netmgt;

// Starts from a zeroed ObjectId, so the arcs given are the whole OID and none is implied; the
// tests spell out 1.3.6.1.4.1 themselves.
ObjectId enterprise_of(std::vector<uint32_t> arcs) {
    ObjectId e{};
    oid_append(&e, arcs.data(), arcs.size());
    return e;
}

// Held in a function-local static, so the reference stays valid for the whole run. Its arc 8072 is
// 0x1f88, the number that also stands in the prefix of kEngine.
const ObjectId& default_enterprise() {
    static const ObjectId e =
        enterprise_of({1, 3, 6, 1, 4, 1, 8072, 9999, 9999});
    return e;
}

// Built on the first call and returned unchanged afterwards, so fixed_trap encodes the same
// content each time. What the notification is built from is static as well, so the returned
// reference does not depend on whether the library copies its input or points to it.
const Notification& worked_example() {
    static Notification n;
    static EncodedOid encoded;
    static bool made = false;
    if (!made) {
        made = true;
        encode_enterprise(default_enterprise(), &encoded);
        notification_start(&n, encoded, "host7", 100, "grp", 1);
        AttributeRecord count{};
        std::strcpy(count.name, "count");
        // The record holds only a pointer and a length, so the integer has to outlive this block.
        // The length of 4 set below is the size of an int32_t and must change with the type.
        static const int32_t three = 3;
        count.type = NETMGT_INTEGER;
        count.length = 4;
        count.value = &three;
        notification_add(&n, count);
    }
    return n;
}

// Turns plain arguments into the settings a configuration would give. A null passphrase switches
// that protection off, and an empty engine leaves has_engine_id false, which is how an inform
// sender comes to need discovery. The lengths are not compared with the fixed arrays here, so
// callers must pass passphrases and engine IDs that fit.
UsmSettings settings(AuthProtocol auth, const char* auth_pass,
                     PrivProtocol priv, const char* priv_pass,
                     const std::vector<uint8_t>& engine) {
    UsmSettings s{};
    // The user name is counted, not terminated: the six bytes copied and user_len have to be
    // changed together.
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

// Five bytes of prefix and sixteen of free choice, 21 in all. The prefix is the one that the
// EngineId test below expects for enterprise 8072.
const std::vector<uint8_t> kEngine =
    bytes_of_hex("80001f8805 0102030405060708090a0b0c0d0e0f10");
// Eight fixed bytes in place of a fresh salt. With a salt that changed, the ciphertext and the
// digest over it would differ on each run and could not be compared with a stored message.
const uint8_t kSalt[8] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8};

// A user of the test, its keys beside it.
struct User {
    // usm_user_prepare fills both members, and user reaches its keys through a pointer. The two
    // therefore live in one object with one lifetime; keep them together and do not copy a User.
    UsmKeys keys{};
    UsmUser user{};
    // Wiping in the destructor also covers a test that an ASSERT ends early, and a User whose
    // preparation failed.
    ~User() { usm_user_wipe(&user); }
};

// Prepares u for traps from the settings' engine, or for informs.
::testing::AssertionResult prepare(User* u, const UsmSettings& settings,
                                   bool for_traps) {
    // The enterprise is the same for all users of these tests. A failure carries the library's own
    // reason into the test output, which a plain bool would lose.
    const Problem p = usm_user_prepare(
        settings, for_traps, default_enterprise(), &u->keys, &u->user);
    if (!p.ok()) {
        return ::testing::AssertionFailure() << p.reason;
    }
    return ::testing::AssertionSuccess();
}

// The trap of the worked example as a message of u's engine, with every
// value that is random or timed fixed.
std::vector<uint8_t> fixed_trap(const UsmUser& u, std::string* scoped_hex) {
    // Trap senders are the authoritative engine in SNMPv3, so the engine ID, boots and time in the
    // envelope are the sender's own. The caller must have prepared u for traps, as only then are
    // the localized keys used below there.
    UsmEnvelope e{};
    e.engine_id = u.engine_id;
    e.engine_id_len = u.engine_id_len;
    e.boots = 1;
    e.time = 60000000;
    // The flags follow from what the user has configured, unlike in Receiver::answer, where the
    // caller picks them.
    e.flags = usm_level_flags(u);
    // In decimal this is 4660, the msgID the decoder is expected to print.
    e.msg_id = 0x1234;
    e.auth_key = &u.keys->auth_key;
    e.priv_key = &u.keys->priv_key;
    e.salt = kSalt;
    const ScopedPduFields fields{
        u.engine_id, u.engine_id_len, u.context, u.context_len,
        notification_pdu(worked_example(), kTagTrapV2, 0x5356c39e, 173614)};
    // The same scoped PDU is written here once more without encryption. Its hex goes back through
    // scoped_hex, so the caller can compare it with what the other decoder gets by decrypting the
    // message.
    std::vector<uint8_t> scoped(scoped_pdu_size(fields));
    BerWriter w = ber_writer(scoped.data(), scoped.size());
    put_scoped_pdu(&w, fields);
    *scoped_hex = hex_of(scoped);
    // The vector starts out all zero, and the check after encoding wants the whole of it zero
    // again, not just the part that was used. A leftover byte of plaintext anywhere in it fails
    // the test.
    std::vector<uint8_t> scratch(kMaxMessageSize);
    std::vector<uint8_t> buf(kMaxMessageSize);
    size_t len = 0;
    EXPECT_TRUE(
        usm_encode(u, e, fields, scratch.data(), buf.data(), buf.size(), &len)
            .ok());
    // The plaintext does not outlive its encryption.
    EXPECT_EQ(std::count(scratch.begin(), scratch.end(), 0),
              static_cast<std::ptrdiff_t>(scratch.size()));
    // The buffer was made as large as a message may be; only the first len bytes are the message.
    buf.resize(len);
    return buf;
}

// What the decoder apart from the library reads from a message.
std::vector<std::string> independently_decoded(
    const std::vector<uint8_t>& message, const char* auth,
    const char* auth_pass, const char* priv, const char* priv_pass) {
    // The script gets the finished message, the protocol names and the passphrases, but no derived
    // key. It has to work out the keys itself, so a right digest also vouches for the library's
    // key derivation.
    ProcessResult r =
        run_process(PYTHON3,
                    {"python3", USM_MESSAGE_SCRIPT, hex_of(message), auth,
                     auth_pass, priv, priv_pass},
                    {"PATH=/usr/bin:/bin"}, 30000);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return. After a failure the callers still receive whatever lines were printed, and must
    // check the count before they index them.
    EXPECT_EQ(r.status, 0) << r.err;
    return split_lines(r.out);
}

// Worked out once, and checked on every run by the decoder apart from the
// library: digest, engine fields and the decrypted scoped PDU.
TEST(UsmMessage, WholeEncryptedMessageDecodesIndependently) {
    User s;
    ASSERT_TRUE(prepare(&s,
                        settings(AuthProtocol::sha256, "authpass123",
                                 PrivProtocol::aes128, "privpass456", kEngine),
                        true));
    std::string scoped;
    const std::vector<uint8_t> message = fixed_trap(s.user, &scoped);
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
    // This notices a change in the bytes even where a decoder would read the same meaning from
    // them; the decoder's answer below shows that the bytes mean the right thing.
    EXPECT_EQ(hex_of(message), golden);
    const std::vector<std::string> fields = independently_decoded(
        message, "sha256", "authpass123", "aes128", "privpass456");
    // The order is that of the script's output, and the next test relies on it too: the digest
    // line has index 6 and the scoped PDU index 7.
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
}

// No stored bytes here: each pair is judged only by whether the other decoder finds the digest
// right and recovers the plaintext. The names in the table are what the script is told, so they
// must match the enum values beside them.
TEST(UsmMessage, EveryProtocolPairDecodesIndependently) {
    struct Case {
        AuthProtocol auth;
        const char* auth_name;
        PrivProtocol priv;
        const char* priv_name;
    };
    // The pairs differ in how the digest length compares with the key length. SHA-1 gives 20
    // bytes, enough for the 16 of AES-128 but not for the 32 of AES-256, so that key has to be
    // extended. SHA-224 gives 28, of which AES-192 needs 24; SHA-384 and SHA-512 give more than
    // AES-256 takes.
    const Case cases[] = {
        {AuthProtocol::sha1, "sha1", PrivProtocol::aes128, "aes128"},
        {AuthProtocol::sha1, "sha1", PrivProtocol::aes256, "aes256"},
        {AuthProtocol::sha224, "sha224", PrivProtocol::aes192, "aes192"},
        {AuthProtocol::sha384, "sha384", PrivProtocol::aes256, "aes256"},
        {AuthProtocol::sha512, "sha512", PrivProtocol::aes256, "aes256"},
    };
    for (const Case& c : cases) {
        User s;
        ASSERT_TRUE(prepare(
            &s, settings(c.auth, "authpass123", c.priv, "privpass456", kEngine),
            true));
        std::string scoped;
        const std::vector<std::string> fields =
            independently_decoded(fixed_trap(s.user, &scoped), c.auth_name,
                                  "authpass123", c.priv_name, "privpass456");
        // Stops before fields[6] and fields[7] are read, which would be out of bounds had the
        // script failed and printed less.
        ASSERT_EQ(fields.size(), 8u) << c.auth_name << " " << c.priv_name;
        EXPECT_EQ(fields[6], "digest right")
            << c.auth_name << " " << c.priv_name;
        EXPECT_EQ(fields[7], "scoped " + scoped)
            << c.auth_name << " " << c.priv_name;
    }
}

// One passphrase for both keys is hashed once; the keys come out as when
// each is derived on its own.  Traps keep no master key once localized.
TEST(UsmUser, KeysAreRightWhetherThePassphrasesDifferOrNot) {
    struct Case {
        const char* auth_pass;
        const char* priv_pass;
    };
    // The first row lets the hash made for the authentication key serve again. The second would
    // show it being reused wrongly, since the privacy key would then come from the other
    // passphrase.
    const Case cases[] = {{"onepassphrase", "onepassphrase"},
                          {"authpass123", "privpass456"}};
    for (const Case& c : cases) {
        // The expected values are made step by step: ku is the passphrase hashed, want is ku
        // localized to kEngine. The hash is that of the authentication protocol even for the
        // privacy key, as the User-based Security Model defines it.
        UsmKey ku;
        UsmKey want;
        ASSERT_TRUE(
            password_to_key(AuthProtocol::sha256,
                            reinterpret_cast<const uint8_t*>(c.priv_pass),
                            std::strlen(c.priv_pass), &ku)
                .ok());
        ASSERT_TRUE(localize_priv_key(AuthProtocol::sha256,
                                      PrivProtocol::aes256, ku, kEngine.data(),
                                      kEngine.size(), &want)
                        .ok());
        User traps;
        ASSERT_TRUE(
            prepare(&traps,
                    settings(AuthProtocol::sha256, c.auth_pass,
                             PrivProtocol::aes256, c.priv_pass, kEngine),
                    true));
        EXPECT_EQ(hex_of(traps.keys.priv_key.bytes, traps.keys.priv_key.len),
                  hex_of(want.bytes, want.len))
            << c.priv_pass;
        // A length of 0 stands for a master key that is gone. The localized key compared above is
        // all that a trap needs, since its engine does not change.
        EXPECT_EQ(traps.keys.auth_ku.len, 0u);
        EXPECT_EQ(traps.keys.priv_ku.len, 0u);

        // No engine ID is given, so there is nothing to localize to yet. The master key has to
        // stay until discovery names the receiver's engine, and it must equal the ku derived
        // above.
        User informs;
        ASSERT_TRUE(prepare(&informs,
                            settings(AuthProtocol::sha256, c.auth_pass,
                                     PrivProtocol::aes256, c.priv_pass, {}),
                            false));
        EXPECT_EQ(hex_of(informs.keys.priv_ku.bytes, informs.keys.priv_ku.len),
                  hex_of(ku.bytes, ku.len))
            << c.priv_pass;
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
    // The first two rows share a machine and so share the last sixteen bytes; only the prefix
    // differs, 99999 being 0x1869f and giving 8001869f. The first and third rows share the prefix
    // although one OID goes on after 8072: only the arc that follows 1.3.6.1.4.1 counts.
    const Case cases[] = {
        {{1, 3, 6, 1, 4, 1, 8072, 9999, 9999},
         "3d1219c7c4c5404aaa1f6d2a48adfda4",
         "80001f8805 57605d90d9cac870dcaf066d952ced4a"},
        {{1, 3, 6, 1, 4, 1, 99999},
         "3d1219c7c4c5404aaa1f6d2a48adfda4",
         "8001869f05 57605d90d9cac870dcaf066d952ced4a"},
        {{1, 3, 6, 1, 4, 1, 8072},
         "00112233445566778899aabbccddeeff",
         "80001f8805 3f9ed4c64f4617e11ac8fb1440e6b6eb"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> machine = bytes_of_hex(c.machine);
        uint8_t id[32];
        size_t len = 0;
        ASSERT_TRUE(engine_id_of_machine(enterprise_of(c.enterprise),
                                         machine.data(), id, &len)
                        .ok());
        EXPECT_EQ(hex_of(id, len), hex_of(bytes_of_hex(c.id)));
    }
    uint8_t id[32];
    size_t len = 0;
    const std::vector<uint8_t> machine(16, 0);
    // 2147483648 is 2 to the power of 31, one more than fits beside the top bit that marks the
    // format. It must be refused as a configuration error, not cut down to another enterprise's
    // number.
    EXPECT_EQ(
        engine_id_of_machine(enterprise_of({1, 3, 6, 1, 4, 1, 2147483648u}),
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

// Boots is expected to stay at 1, so the time alone has to move forward. It is therefore held
// against the wall clock and not against the start of the process.
TEST(EngineTime, BootsStayAndTimeNeverGoesBack) {
    int32_t boots = 0;
    int32_t time = 0;
    local_engine_time(false, &boots, &time);
    EXPECT_EQ(boots, 1);
    // The engine's time counts seconds from a fixed moment, 1735689600 seconds after the start of
    // 1970. The :: is needed because the local variable time hides the function.
    const int64_t since_epoch = ::time(nullptr) - 1735689600;
    // Two seconds of slack, as the clock may tick between the library's reading and this one.
    EXPECT_LE(std::llabs(int64_t{time} - since_epoch), 2);
    for (int i = 0; i < 1000; i++) {
        int32_t later_boots = 0;
        int32_t later = 0;
        local_engine_time(true, &later_boots, &later);
        ASSERT_EQ(later_boots, boots);
        ASSERT_GE(later, time);
        // Moves the mark along, so each reading is compared with the one just before it. The first
        // mark came from a call with false, so a step back between the two kinds of call would
        // show as well.
        time = later;
    }
}

// ---- the exchange with an inform's receiver ----

const uint32_t kUnknownEngineIds[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 4, 0};
// Like its neighbours, this OID has 11 arcs and differs from them only in the tenth.
// Receiver::report passes that 11 as a literal, so a counter of another length needs a change
// there.
const uint32_t kNotInTimeWindows[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 0};
const uint32_t kUnknownUserNames[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 3, 0};
const uint32_t kWrongDigests[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 5, 0};

constexpr uint8_t kNoAuth = 0;
// SNMPv3 has no level with encryption but without authentication, so the two flags go together
// here.
constexpr uint8_t kAuthPriv = kMsgFlagAuth | kMsgFlagPriv;

// The receiver's side: it answers with its own keys.
class Receiver {
public:
    // Prepared as if for traps, because the receiver of an inform is the authoritative engine: it
    // knows its engine ID from the start and has its keys localized to it. The default passphrases
    // are those of Sender; a Receiver with others plays a forger.
    explicit Receiver(const char* auth_pass = "authpass123",
                      const char* priv_pass = "privpass456") {
        EXPECT_TRUE(prepare(&user_,
                            settings(AuthProtocol::sha256, auth_pass,
                                     PrivProtocol::aes128, priv_pass, kEngine),
                            true));
    }

    // A Report naming counter, at the given flags, about msg_id.
    std::vector<uint8_t> report(int32_t msg_id, const uint32_t* counter,
                                uint8_t flags, int32_t boots = 7,
                                int32_t time = 1000) {
        // The binding lives in a member because pdu below only points to it, and it must still be
        // there when answer() encodes. The 64 bytes are room to write in and are then cut to the
        // length written; the pointer is taken after that.
        binding_.clear();
        binding_.resize(64);
        BerWriter w = ber_writer(binding_.data(), binding_.size());
        put_binding(&w, OidParts{nullptr, 0, counter, 11},
                    integer_value(kTagCounter32, 1));
        binding_.resize(w.len);
        PduFields pdu{};
        pdu.tag = kTagReport;
        // Deliberately not kRequestId: the tests expect Reports to be accepted all the same, so it
        // is the message ID that ties a Report to the exchange.
        pdu.request_id = 1;
        pdu.bindings = binding_.data();
        pdu.bindings_len = binding_.size();
        return answer(msg_id, flags, boots, time, pdu);
    }

    // Carries no bindings. Boots and time are the defaults of report(), and the tests vary only
    // the two IDs and the flags.
    std::vector<uint8_t> response(int32_t msg_id, int32_t request_id,
                                  uint8_t flags) {
        PduFields pdu{};
        pdu.tag = kTagResponse;
        pdu.request_id = request_id;
        return answer(msg_id, flags, 7, 1000, pdu);
    }

private:
    std::vector<uint8_t> answer(int32_t msg_id, uint8_t flags, int32_t boots,
                                int32_t time, const PduFields& pdu) {
        const UsmUser& u = user_.user;
        UsmEnvelope e{};
        e.engine_id = u.engine_id;
        e.engine_id_len = u.engine_id_len;
        e.boots = boots;
        e.time = time;
        // Taken from the caller and not from the user's level, so a test can send an answer with
        // less protection than both sides are set up for.
        e.flags = flags;
        e.msg_id = msg_id;
        e.auth_key = &u.keys->auth_key;
        e.priv_key = &u.keys->priv_key;
        e.salt = kSalt;
        // The context name is empty here, where fixed_trap passes the user's context.
        const ScopedPduFields fields{u.engine_id, u.engine_id_len, nullptr, 0,
                                     pdu};
        std::vector<uint8_t> scratch(kMaxMessageSize);
        std::vector<uint8_t> buf(4096);
        size_t len = 0;
        EXPECT_TRUE(usm_encode(u, e, fields, scratch.data(), buf.data(),
                               buf.size(), &len)
                        .ok());
        buf.resize(len);
        return buf;
    }

    User user_;
    std::vector<uint8_t> binding_;
};

// The request ID that take() names as the one the inform was sent with; a Response with 4243 must
// not count as its acknowledgement.
constexpr int32_t kRequestId = 4242;

// The sender's side: an inform user, its peer for the receiver and one
// exchange's step.
struct Sender {
    // With no engine the exchange starts at discovery; with one it starts at time synchronisation.
    // The order of the calls matters: the peer is started from the prepared user, and the step
    // from the started peer.
    explicit Sender(const char* auth_pass = "authpass123",
                    const std::vector<uint8_t>& engine = {}) {
        EXPECT_TRUE(
            prepare(&user,
                    settings(AuthProtocol::sha256, auth_pass,
                             PrivProtocol::aes128, "privpass456", engine),
                    false));
        EXPECT_TRUE(
            usm_peer_start(user.user, &peer_auth, &peer_priv, &peer).ok());
        usm_step_start(&user.user, peer, &step);
    }
    // The body of a destructor runs before the members are destroyed, so the peer is wiped while
    // the user and the key storage beside it still exist.
    ~Sender() { usm_peer_wipe(&peer); }

    // Takes the datagram by value, which gives the library a writable buffer of this call's own
    // and leaves the caller's bytes as they were. The parsed message and the raw bytes passed on
    // must come from that same buffer.
    UsmReply take(std::vector<uint8_t> d) {
        V3Message m;
        // A datagram that does not parse gives the same result as one that is refused later, so
        // tests of damaged input need not care which of the two stopped it.
        if (!decode_v3_message(d.data(), d.size(), &m)) {
            return UsmReply::ignored;
        }
        return usm_accept_reply(&user.user, &peer, &step, d.data(), d.size(), m,
                                kRequestId, &verdict);
    }

    // Runs discovery and time synchronisation against the receiver.
    void learn(Receiver& receiver) {
        // The message ID is read from the step anew for each Report, since moving on may change
        // it. An ASSERT that fails here ends only learn(), not the test that called it.
        ASSERT_EQ(
            take(receiver.report(step.msg_id, kUnknownEngineIds, kNoAuth)),
            UsmReply::next_step);
        ASSERT_EQ(
            take(receiver.report(step.msg_id, kNotInTimeWindows, kMsgFlagAuth)),
            UsmReply::next_step);
        ASSERT_EQ(step.step, UsmStep::Step::inform);
    }

    User user;
    // Storage for the peer's keys, handed to usm_peer_start together with the peer. It belongs to
    // this object so that it lasts as long as the peer does.
    UsmKey peer_auth{};
    UsmKey peer_priv{};
    UsmPeer peer{};
    UsmStep step{};
    // Tests read the cause from here only after take() has returned failed.
    UsmVerdict verdict{};
};

TEST(UsmExchange, DiscoveryThenTimeThenAcknowledgement) {
    Receiver receiver;
    Sender sender;
    ASSERT_EQ(sender.step.step, UsmStep::Step::discover);
    // A Report about another message is not the answer.
    EXPECT_EQ(sender.take(receiver.report(sender.step.msg_id + 1,
                                          kUnknownEngineIds, kNoAuth)),
              UsmReply::ignored);
    // No authentication can be asked for at this point: keys are localized to an engine ID, and
    // the sender is only now learning it.
    EXPECT_EQ(sender.take(receiver.report(sender.step.msg_id, kUnknownEngineIds,
                                          kNoAuth)),
              UsmReply::next_step);
    EXPECT_EQ(sender.step.step, UsmStep::Step::synchronize);
    EXPECT_EQ(hex_of(sender.peer.engine_id, sender.peer.engine_id_len),
              hex_of(kEngine));
    // The receiver's time counts only when its digest proves it.
    EXPECT_EQ(sender.take(receiver.report(sender.step.msg_id, kNotInTimeWindows,
                                          kNoAuth)),
              UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.report(sender.step.msg_id, kNotInTimeWindows,
                                          kMsgFlagAuth, 7, 5000)),
              UsmReply::next_step);
    EXPECT_EQ(sender.step.step, UsmStep::Step::inform);
    EXPECT_EQ(sender.step.sent_boots, 7);
    // The sender adds the time passed since the Report arrived, so the clock may have moved on by
    // a second.
    EXPECT_GE(sender.step.sent_time, 5000);
    EXPECT_LE(sender.step.sent_time, 5001);
    // Only an authenticated, encrypted Response to our request counts.
    const int32_t msg_id = sender.step.msg_id;
    // Each of these three answers lacks one thing: authentication, encryption, or the right
    // request ID. Being ignored must leave the exchange as it was, or the correct Response with
    // the same message ID would no longer be acknowledged.
    EXPECT_EQ(sender.take(receiver.response(msg_id, kRequestId, kNoAuth)),
              UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.response(msg_id, kRequestId, kMsgFlagAuth)),
              UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.response(msg_id, kRequestId + 1, kAuthPriv)),
              UsmReply::ignored);
    EXPECT_EQ(sender.take(receiver.response(msg_id, kRequestId, kAuthPriv)),
              UsmReply::acknowledged);
}

// What one exchange learned serves the next: it starts at the inform,
// with the receiver's time moved on by the time since.
TEST(UsmExchange, ALaterInformToALearnedEngineStartsAtTheInform) {
    Receiver receiver;
    Sender sender;
    sender.learn(receiver);
    EXPECT_TRUE(usm_peer_ready(sender.user.user, sender.peer));
    // A second step started from the same peer: the peer holds what lasts from one inform to the
    // next, the step what belongs to a single exchange.
    UsmStep next{};
    usm_step_start(&sender.user.user, sender.peer, &next);
    EXPECT_EQ(next.step, UsmStep::Step::inform);
    // With a message ID of its own, the new exchange cannot take a late answer to the previous one
    // for its own.
    EXPECT_NE(next.msg_id, sender.step.msg_id);
    EXPECT_EQ(next.sent_boots, 7);
    EXPECT_EQ(next.sent_time, 1000);
    // A configured engine ID skips discovery, not the proof of time.
    Sender configured("authpass123", kEngine);
    EXPECT_EQ(configured.step.step, UsmStep::Step::synchronize);
}

// A receiver that no longer has the engine we learned (it was replaced) is
// learned again; one whose engine ID the configuration gives is not.
TEST(UsmExchange, UnknownEngineAfterDiscoveryIsLearnedAgainUnlessConfigured) {
    Receiver receiver;
    Sender learned;
    learned.learn(receiver);
    EXPECT_EQ(learned.take(receiver.report(learned.step.msg_id,
                                           kUnknownEngineIds, kNoAuth)),
              UsmReply::next_step);
    EXPECT_EQ(learned.step.step, UsmStep::Step::discover);
    // The peer itself is reset, not only this step, so that later informs do not start with the
    // engine that is gone.
    EXPECT_EQ(learned.peer.state, UsmPeer::State::unknown);

    // Here a changed engine cannot be learned, because the configuration fixes the ID. The
    // exchange ends as failed and names the cause, where asking again would bring the same answer.
    Sender configured("authpass123", kEngine);
    EXPECT_EQ(configured.take(receiver.report(configured.step.msg_id,
                                              kUnknownEngineIds, kNoAuth)),
              UsmReply::failed);
    EXPECT_EQ(configured.verdict.cause, UsmCause::unknown_engine_id);
}

TEST(UsmExchange, ForgedAndRefusingAnswers) {
    Receiver receiver;
    // Same engine ID and user name as the real receiver, but other passphrases. Its messages are
    // well formed and differ only in the keys, so only the digest can give them away.
    Receiver forger("otherpass99", "otherpass99");
    Sender sender;
    sender.learn(receiver);
    // A Response made with other keys is ignored, however right it looks.
    EXPECT_EQ(
        sender.take(forger.response(sender.step.msg_id, kRequestId, kAuthPriv)),
        UsmReply::ignored);
    std::vector<uint8_t> flipped =
        receiver.response(sender.step.msg_id, kRequestId, kAuthPriv);
    // One bit in the last byte, which lies in the encrypted part. The digest covers the whole
    // message, so this must be enough to have it refused.
    flipped.back() ^= 1;
    EXPECT_EQ(sender.take(flipped), UsmReply::ignored);
    // Truncated datagrams are ignored at every length.
    const std::vector<uint8_t> good =
        receiver.response(sender.step.msg_id, kRequestId, kAuthPriv);
    // Runs from the empty datagram up to one byte short of the whole. ASSERT stops at the first
    // length that is let through and prints it.
    for (size_t n = 0; n < good.size(); n++) {
        ASSERT_EQ(
            sender.take(std::vector<uint8_t>(good.begin(), good.begin() + n)),
            UsmReply::ignored)
            << n;
    }
    // Receivers that keep sending us back are followed a few times only.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(sender.take(receiver.report(sender.step.msg_id,
                                              kNotInTimeWindows, kMsgFlagAuth)),
                  UsmReply::next_step);
    }
    // learn() followed two Reports and the loop three more, so this is the sixth. It is ignored
    // and not failed, which leaves the exchange open for the refusals below.
    EXPECT_EQ(sender.take(receiver.report(sender.step.msg_id, kNotInTimeWindows,
                                          kMsgFlagAuth)),
              UsmReply::ignored);
    struct Refusal {
        const uint32_t* counter;
        UsmCause cause;
        const char* words;
    };
    // The expected wording is spelled out in full, since this is the text a user gets to see; a
    // change of words in the library has to be made here too.
    const Refusal refusals[] = {
        {kWrongDigests, UsmCause::wrong_digest,
         "wrong authentication passphrase, key or authentication protocol for "
         "user netops at "
         "192.0.2.9:162"},
        {kUnknownUserNames, UsmCause::unknown_user,
         "receiver 192.0.2.9:162 does not know user netops"},
    };
    for (const Refusal& r : refusals) {
        // These Reports come without authentication, as a receiver that does not know the user or
        // his key has nothing to sign with. Both rows use the same step, so a failed answer must
        // not keep the next one from being judged by its own cause.
        EXPECT_EQ(sender.take(
                      receiver.report(sender.step.msg_id, r.counter, kNoAuth)),
                  UsmReply::failed);
        EXPECT_EQ(sender.verdict.cause, r.cause);
        char line[256];
        TextBuffer text(line);
        usm_describe_refusal(sender.user.user, sender.verdict.cause,
                             "192.0.2.9:162", &text);
        EXPECT_STREQ(line, r.words);
    }
}

}  // namespace
