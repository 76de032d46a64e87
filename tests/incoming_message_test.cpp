// Decoding what arrives from the network: real replies of net-snmp's
// snmptrapd, with the HMAC and the encryption they carry checked through
// Nettle, and malformed or out-of-range messages refused.
#include "wire/incoming_message.h"

#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/cfb.h>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/hex.h"
#include "wire/ber_reader.h"

namespace {

using namespace netmgt;

// Replies of snmptrapd (net-snmp 5.9.3) to snmpinform, captured once on
// loopback: snmpinform sent to a Python UDP socket that passed each
// datagram on to snmptrapd, and each answer back, printing both in hex.
// snmptrapd ran with -C -c on a file holding
//   authCommunity log public
//   engineID sendtrap-test
//   createUser alice SHA alice-auth-pass AES alice-priv-pass
//   authUser log alice
// and snmpinform as "snmpinform -r 0 -t 2 -m '' OPTIONS 127.0.0.1:PORT 0
// 1.3.6.1.6.3.1.1.5.1" with the OPTIONS given at each reply.

// -v 2c -c public: the Response.
const char kV2cResponse[] =
    "304302010104067075626c6963a23602045e4481a80201000201003028300d06082b06"
    "0102010103004301003017060a2b06010603010104010006092b0601060301010501";

// -v 3 -u mallory -l noAuthNoPriv: the Report answering the discovery probe
// (usmStatsUnknownEngineIDs.0), then the one answering the inform
// (usmStatsUnknownUserNames.0).
const char kReportUnknownEngine[] =
    "30730201033011020454d64745020300ffe304010002010304223020041280001f8804"
    "73656e64747261702d746573740201010201020400040004003037041280001f880473"
    "656e64747261702d746573740400a81f0204265a53860201000201003011300f060a2b"
    "060106030f01010400410101";
const char kReportUnknownUser[] =
    "307a0201033011020454d64744020300ffe304010002010304293027041280001f8804"
    "73656e64747261702d7465737402010102010204076d616c6c6f727904000400303704"
    "1280001f880473656e64747261702d746573740400a81f0204265a5385020100020100"
    "3011300f060a2b060106030f01010300410101";

// -v 3 -u alice -l authNoPriv -a SHA -A alice-auth-pass: the Response.
const char kAuthResponse[] =
    "30819a020103301102040e8fc876020300ffe304010102010304333031041280001f88"
    "0473656e64747261702d746573740201010201020405616c696365040cd41c88eb2f77"
    "e74653c9d9420400304d041180001f8880a56e140b1ebd226b000000000400a2360204"
    "5e0ecf5f0201000201003028300d06082b060102010103004301003017060a2b060106"
    "03010104010006092b0601060301010501";

// The same with -l authPriv -x AES -X alice-priv-pass: the Response,
// encrypted.
const char kPrivResponse[] =
    "3081a40201033011020452f56a72020300ffe3040103020103043b3039041280001f88"
    "0473656e64747261702d746573740201010201020405616c696365040c83672dec4f55"
    "104408d6f7060408575bd716c667c25c044ffe07244a7a480f0140739c2aa047c7b099"
    "ed6982d6d197fdb089ad5bb87f29dc986d95a688e2c171a2cc3200be64eea8b302a051"
    "fd12647804208e48cfedd4234778a7e4ea255b5b28d0bed1532ed7";

// Hex of the 18-byte engine ID of snmptrapd: five leading bytes, then the ASCII of "sendtrap-test"
// from its configuration. It is the authoritative engine in all the version 3 replies, so both of
// alice's keys are localized with it; the two Reports also carry it as their context engine.
const std::string kEngineId = "80001f880473656e64747261702d74657374";
// Each snmpinform run makes up an engine ID of its own: the context of its
// inform, which the Response echoes.
const std::string kAuthSenderEngineId = "80001f8880a56e140b1ebd226b00000000";
// Found inside the ciphertext of kPrivResponse, so it can be compared only after decryption.
const std::string kPrivSenderEngineId = "80001f8880f88ce05d1fbd226b00000000";
// In the format bindings_text produces. Tag 43 is TimeTicks, here 0; tag 06 is an OBJECT
// IDENTIFIER whose bytes encode 1.3.6.1.6.3.1.1.5.1, the notification named on the snmpinform
// command line.
const char kInformBindings[] =
    "1.3.6.1.2.1.1.3.0 = 43: 00\n"
    "1.3.6.1.6.3.1.1.4.1.0 = 06: 2b 06 01 06 03 01 01 05 01\n";

std::vector<uint8_t> bytes(const std::string& hex) { return bytes_of_hex(hex); }

// The length has to be passed because the decoded fields point into the datagram and no NUL ends
// them.
std::string text(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::string hex(const uint8_t* p, size_t n) { return hex_of(p, n); }

// Hex of the characters' bytes, ready to be the content of tlv: "public" gives 7075626c6963.
std::string ascii(const std::string& s) { return hex_of(s); }

// The dot goes before each arc but the first, so arcs 1 and 3 give "1.3" and an OID without arcs
// gives an empty string.
std::string dotted(const ObjectId& oid) {
    std::string out;
    for (size_t i = 0; i < oid.count; i++) {
        out += (i ? "." : "") + std::to_string(oid.arcs[i]);
    }
    return out;
}

// Each binding as "name = tag: value", one a line.
std::string bindings_text(BerReader bindings) {
    // The reader came in by value, so walking it here leaves the caller's copy at the first
    // binding.
    std::string out;
    ObjectId name;
    uint8_t tag;
    BerReader value;
    while (next_binding(&bindings, &name, &tag, &value)) {
        out += dotted(name) + " = " + hex_of(&tag, 1) + ": " +
               spaced_hex(hex_of(value.data, value.len)) + "\n";
    }
    // next_binding returns false both at the end and at a malformed binding; what is left in the
    // reader tells the two apart. This is an EXPECT because the fatal ASSERT macros cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(ber_at_end(bindings)) << "a binding that did not decode";
    return out;
}

// Whether the n bytes at p lie wholly in d. Checking n against the size first keeps the
// subtraction in the last term from wrapping around. An empty view just past the last byte passes:
// with 69 bytes, offset 69 and n 0 compare as 69 <= 69.
bool inside(const std::vector<uint8_t>& d, const uint8_t* p, size_t n) {
    return p >= d.data() && n <= d.size() &&
           static_cast<size_t>(p - d.data()) <= d.size() - n;
}

TEST(IncomingMessage, SnmpV2cResponseOfSnmptrapd) {
    const std::vector<uint8_t> d = bytes(kV2cResponse);
    CommunityMessage m;
    ASSERT_TRUE(decode_community_message(d.data(), d.size(), &m));
    // The number on the wire is one less than the name suggests: 0 stands for SNMPv1, 1 for v2c
    // and 3 for v3.
    EXPECT_EQ(m.version, 1);
    // The community is a view into the datagram, not a copy. It starts after the outer header (30
    // 43), the version (02 01 01) and its own header (04 06): 2 + 3 + 2 = 7.
    EXPECT_EQ(m.community, d.data() + 7);
    EXPECT_EQ(text(m.community, m.community_len), "public");
    EXPECT_EQ(m.pdu.tag, kTagResponse);
    EXPECT_EQ(m.pdu.request_id, 0x5e4481a8);
    EXPECT_EQ(m.pdu.error_status, 0);
    EXPECT_EQ(m.pdu.error_index, 0);
    EXPECT_TRUE(inside(d, m.pdu.bindings.data, m.pdu.bindings.len));
    EXPECT_EQ(bindings_text(m.pdu.bindings), kInformBindings);
}

struct V3Want {
    const char* what;
    const char* datagram;
    int32_t msg_id;
    uint8_t flags;
    std::string user;
    std::string auth;  // hex
    // Where the content of the authentication parameters starts, counted from the datagram's first
    // byte, even if that content is empty. In the first Report the user element begins at 54, and
    // the empty user and authentication headers take two bytes each: 58. "mallory" adds 7, giving
    // 65. In alice's messages the name adds 5 and the two-byte outer length adds 1, giving 64.
    size_t auth_offset;
    std::string priv;  // hex
    // When this is set, the fields below it are placeholders: the loop moves on before it compares
    // them.
    bool encrypted;
    std::string context_engine;  // hex; plaintext only
    uint8_t pdu_tag;
    int32_t request_id;
    const char* bindings;
};

TEST(IncomingMessage, SnmpV3RepliesOfSnmptrapd) {
    const V3Want wants[] = {
        {"Report: unknown engine ID", kReportUnknownEngine, 0x54d64745, 0x00,
         "", "", 58, "", false, kEngineId, kTagReport, 0x265a5386,
         "1.3.6.1.6.3.15.1.1.4.0 = 41: 01\n"},
        {"Report: unknown user", kReportUnknownUser, 0x54d64744, 0x00,
         "mallory", "", 65, "", false, kEngineId, kTagReport, 0x265a5385,
         "1.3.6.1.6.3.15.1.1.3.0 = 41: 01\n"},
        {"authenticated Response", kAuthResponse, 0x0e8fc876, 0x01, "alice",
         "d41c88eb2f77e74653c9d942", 64, "", false, kAuthSenderEngineId,
         kTagResponse, 0x5e0ecf5f, kInformBindings},
        {"encrypted Response", kPrivResponse, 0x52f56a72, 0x03, "alice",
         "83672dec4f55104408d6f706", 64, "575bd716c667c25c", true, "", 0, 0,
         ""},
    };
    for (const V3Want& w : wants) {
        SCOPED_TRACE(w.what);
        const std::vector<uint8_t> d = bytes(w.datagram);
        V3Message m;
        ASSERT_TRUE(decode_v3_message(d.data(), d.size(), &m));
        EXPECT_EQ(m.msg_id, w.msg_id);
        // 65507 is 0xffe3. The datagram carries it in three bytes, 00 ff e3, since without the
        // leading zero the INTEGER would read as negative.
        EXPECT_EQ(m.max_size, 65507);
        // Bit 0 says authenticated and bit 1 encrypted, hence 0x01 for the authNoPriv reply and
        // 0x03 for the authPriv one.
        EXPECT_EQ(m.flags, w.flags);
        EXPECT_EQ(m.security_model, kSecurityModelUsm);
        EXPECT_EQ(hex(m.engine_id, m.engine_id_len), kEngineId);
        EXPECT_EQ(m.engine_boots, 1);
        EXPECT_EQ(m.engine_time, 2);
        EXPECT_EQ(text(m.user, m.user_len), w.user);
        EXPECT_EQ(hex(m.auth_params, m.auth_params_len), w.auth);
        EXPECT_EQ(m.auth_params_offset, w.auth_offset);
        // The pointer serves for reading the field; the offset lets a caller find the same bytes
        // in a copy of the datagram that it may write to. The two must name the same place.
        EXPECT_EQ(m.auth_params, d.data() + m.auth_params_offset);
        EXPECT_EQ(hex(m.priv_params, m.priv_params_len), w.priv);
        // Whether msgData is an OCTET STRING and not a SEQUENCE. The decoder does not hold this
        // against msgFlags: V3MessagesAcceptedAndRefused has an OCTET STRING accepted with flags
        // 0x00, so a caller that needs them to agree must compare them itself.
        EXPECT_EQ(m.encrypted, w.encrypted);
        // Empty fields are in the list too: the user, authentication and privacy parameters of the
        // first Report have length 0, and their pointers must still lie within the datagram or at
        // its end.
        const std::pair<const uint8_t*, size_t> views[] = {
            {m.engine_id, m.engine_id_len},
            {m.user, m.user_len},
            {m.auth_params, m.auth_params_len},
            {m.priv_params, m.priv_params_len},
            {m.scoped_pdu, m.scoped_pdu_len},
        };
        for (auto [p, n] : views) {
            EXPECT_TRUE(inside(d, p, n));
        }
        // Whichever it is, msgData closes the datagram.
        EXPECT_EQ(m.scoped_pdu + m.scoped_pdu_len, d.data() + d.size());
        if (w.encrypted) {
            // The view holds the content of the OCTET STRING without its header 04 4f, so it can
            // go straight to the cipher.
            EXPECT_EQ(m.scoped_pdu_len, 0x4fu);
            // The bytes are still ciphertext here; EncryptedScopedPduDecodesOnceDecrypted takes
            // this message further.
            continue;
        }
        // A plaintext ScopedPDU, unlike an encrypted one, is handed over with its own SEQUENCE
        // header, which decode_scoped_pdu expects to find first.
        EXPECT_EQ(m.scoped_pdu[0], 0x30);
        ScopedPdu s;
        ASSERT_TRUE(decode_scoped_pdu(m.scoped_pdu, m.scoped_pdu_len, &s));
        EXPECT_EQ(hex(s.context_engine_id, s.context_engine_id_len),
                  w.context_engine);
        EXPECT_EQ(s.context_name_len, 0u);
        EXPECT_EQ(s.pdu.tag, w.pdu_tag);
        EXPECT_EQ(s.pdu.request_id, w.request_id);
        EXPECT_EQ(s.pdu.error_status, 0);
        EXPECT_EQ(s.pdu.error_index, 0);
        EXPECT_EQ(bindings_text(s.pdu.bindings), w.bindings);
    }
}

// RFC 3414 A.2.2: the password's key is the SHA-1 of a megabyte of the
// password repeated; localized, it is SHA-1(key, engine ID, key).
std::vector<uint8_t> localized_sha1_key(const std::string& password,
                                        const std::vector<uint8_t>& engine) {
    sha1_ctx ctx;
    uint8_t ku[SHA1_DIGEST_SIZE];
    uint8_t kul[SHA1_DIGEST_SIZE];
    sha1_init(&ctx);
    // The megabyte is fed in 16384 chunks of 64 bytes. Indexing by done + i carries the password
    // on across chunk borders: for the 15 characters of "alice-auth-pass", the second chunk starts
    // at character 64 % 15 = 4. The password must not be empty, as its size is the divisor.
    for (size_t done = 0; done < 1048576; done += 64) {
        std::string chunk;
        for (size_t i = 0; i < 64; i++) {
            chunk += password[(done + i) % password.size()];
        }
        sha1_update(&ctx, chunk.size(),
                    reinterpret_cast<const uint8_t*>(chunk.data()));
    }
    sha1_digest(&ctx, sizeof ku, ku);  // and starts ctx afresh
    sha1_update(&ctx, sizeof ku, ku);
    sha1_update(&ctx, engine.size(), engine.data());
    sha1_update(&ctx, sizeof ku, ku);
    sha1_digest(&ctx, sizeof kul, kul);
    // All 20 bytes are returned. HMAC-SHA-1 uses the whole key, while AES-128 reads the first 16.
    return std::vector<uint8_t>(kul, kul + sizeof kul);
}

// Recomputes the MAC of both authenticated replies with an independent library. Since the field is
// blanked through auth_params_offset, an offset wrong by even one byte would change the hashed
// input and the MAC would no longer match.
TEST(IncomingMessage, AuthenticationFieldIsWhereTheOffsetSays) {
    const std::vector<uint8_t> key =
        localized_sha1_key("alice-auth-pass", bytes(kEngineId));
    for (const char* datagram : {kAuthResponse, kPrivResponse}) {
        std::vector<uint8_t> d = bytes(datagram);
        V3Message m;
        ASSERT_TRUE(decode_v3_message(d.data(), d.size(), &m));
        ASSERT_EQ(m.auth_params_len, 12u);
        // This copy has to be made before the field is cleared: auth_params points into d, so
        // afterwards it would read zeros.
        const std::string sent = hex(m.auth_params, m.auth_params_len);
        // The sender computed the MAC with twelve zero bytes in this field, so the receiver has to
        // restore that state. The vector keeps its size, which leaves the views in m valid.
        std::fill_n(d.begin() + m.auth_params_offset, 12, 0);
        hmac_sha1_ctx ctx;
        hmac_sha1_set_key(&ctx, key.size(), key.data());
        // The MAC covers the whole datagram as sent. For kPrivResponse that includes the
        // ciphertext, so a message can be authenticated before anything in it is decrypted.
        hmac_sha1_update(&ctx, d.size(), d.data());
        uint8_t mac[12];
        // Asking for 12 bytes makes Nettle write the first 12 of the 20-byte digest, which is the
        // truncation HMAC-SHA-96 calls for.
        hmac_sha1_digest(&ctx, sizeof mac, mac);
        EXPECT_EQ(hex(mac, sizeof mac), sent)
            << "HMAC-SHA-96 over the datagram";
    }
}

TEST(IncomingMessage, EncryptedScopedPduDecodesOnceDecrypted) {
    const std::vector<uint8_t> d = bytes(kPrivResponse);
    V3Message m;
    ASSERT_TRUE(decode_v3_message(d.data(), d.size(), &m));
    ASSERT_TRUE(m.encrypted);
    ASSERT_EQ(m.priv_params_len, 8u);
    // RFC 3826: AES-128 in CFB mode, the key the first 16 bytes of the
    // localized one, the IV boots, time and the 8-byte salt.
    const std::vector<uint8_t> key =
        localized_sha1_key("alice-priv-pass", bytes(kEngineId));
    // With boots 1, time 2 and the salt sent in the privacy parameters, the IV is 00 00 00 01 00
    // 00 00 02 57 5b d7 16 c6 67 c2 5c.
    uint8_t iv[16];
    for (int i = 0; i < 4; i++) {
        // Most significant byte first: the shifts are 24, 16, 8 and 0.
        iv[i] = static_cast<uint8_t>(m.engine_boots >> (24 - 8 * i));
        iv[4 + i] = static_cast<uint8_t>(m.engine_time >> (24 - 8 * i));
    }
    std::copy_n(m.priv_params, 8, iv + 8);
    std::vector<uint8_t> plain(m.scoped_pdu_len);
    aes128_ctx ctx;
    // CFB runs the block cipher forwards in both directions, so decryption also needs the
    // encryption key schedule and, below, the encrypt function.
    aes128_set_encrypt_key(&ctx, key.data());
    // The ciphertext is 79 bytes, four blocks and 15 bytes more. CFB takes a partial last block,
    // so the plaintext has the same length and needs no padding. The call also overwrites iv,
    // which would have to be built again for another message.
    cfb_decrypt(&ctx, nettle_aes128.encrypt, AES_BLOCK_SIZE, iv, plain.size(),
                plain.data(), m.scoped_pdu);

    ScopedPdu s;
    ASSERT_TRUE(decode_scoped_pdu(plain.data(), plain.size(), &s))
        << spaced_hex(hex_of(plain));
    EXPECT_EQ(hex(s.context_engine_id, s.context_engine_id_len),
              kPrivSenderEngineId);
    EXPECT_EQ(s.context_name_len, 0u);
    EXPECT_EQ(s.pdu.tag, kTagResponse);
    EXPECT_EQ(bindings_text(s.pdu.bindings), kInformBindings);

    // A sender may pad the plaintext before encrypting it (pysnmp pads AES
    // to 16 bytes, DES-CBC must): the decrypted ScopedPDU is read up to its
    // own end, while a plaintext one must fill its msgData exactly.
    plain.insert(plain.end(), 14, 0);
    // The 14 zeros now follow the end of the SEQUENCE, and the strict decoder refuses them.
    // Growing the vector may also have moved its storage, and a bindings reader points into the
    // buffer it was decoded from, so s must be filled again before it is used.
    EXPECT_FALSE(decode_scoped_pdu(plain.data(), plain.size(), &s));
    ASSERT_TRUE(decode_decrypted_scoped_pdu(plain.data(), plain.size(), &s));
    EXPECT_EQ(s.pdu.tag, kTagResponse);
    EXPECT_EQ(bindings_text(s.pdu.bindings), kInformBindings);
    // Padding does not excuse a ScopedPDU that is cut or malformed.
    for (size_t n = 0; n < plain.size() - 14; n++) {
        // The strict decoder took the plaintext before padding, so its real end is at byte 79, and
        // n runs from 0 to 78. Each cut thus loses at least the last real byte, and none of them
        // reaches the padding.
        std::vector<uint8_t> cut(plain.begin(), plain.begin() + n);
        EXPECT_FALSE(decode_decrypted_scoped_pdu(cut.data(), cut.size(), &s))
            << "cut to " << n;
    }
}

using Decode = bool (*)(const std::vector<uint8_t>&);

// Reduces the decoder to its verdict, with the signature of Decode, so that one table can hold
// decoders for different message types. The decoded message is dropped on return.
bool as_community(const std::vector<uint8_t>& d) {
    CommunityMessage m;
    return decode_community_message(d.data(), d.size(), &m);
}

bool as_v3(const std::vector<uint8_t>& d) {
    V3Message m;
    return decode_v3_message(d.data(), d.size(), &m);
}

bool as_scoped(const std::vector<uint8_t>& d) {
    ScopedPdu s;
    return decode_scoped_pdu(d.data(), d.size(), &s);
}

TEST(IncomingMessage, EveryProperPrefixAndAnyTrailingByteIsRefused) {
    struct Case {
        const char* datagram;
        Decode decode;
    };
    const Case cases[] = {
        {kV2cResponse, as_community}, {kReportUnknownEngine, as_v3},
        {kReportUnknownUser, as_v3},  {kAuthResponse, as_v3},
        {kPrivResponse, as_v3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> d = bytes(c.datagram);
        // The whole datagram has to decode first; otherwise the refusals below would prove nothing
        // about the cut or the extra byte.
        ASSERT_TRUE(c.decode(d)) << c.datagram;
        // Starts at 0, so the empty message is tried as well, for which data() may be a null
        // pointer.
        for (size_t n = 0; n < d.size(); n++) {
            // Exactly n bytes on the heap, so that ASan sees any read past.
            std::vector<uint8_t> prefix(d.begin(), d.begin() + n);
            EXPECT_FALSE(c.decode(prefix)) << c.datagram << " cut to " << n;
        }
        for (const uint8_t extra :
             {uint8_t{0x00}, uint8_t{0x30}, uint8_t{0xff}}) {
            std::vector<uint8_t> longer = d;
            longer.push_back(extra);
            // Without int{} the stream would print the byte as a character.
            EXPECT_FALSE(c.decode(longer)) << c.datagram << " + " << int{extra};
        }
    }
}

// The layouts part early. After its version a community message has an OCTET STRING where version
// 3 has the header SEQUENCE, and both start with an INTEGER where a ScopedPDU has its
// contextEngineID.
TEST(IncomingMessage, EachDecoderRefusesTheOthersMessages) {
    const std::vector<uint8_t> v2c = bytes(kV2cResponse);
    const std::vector<uint8_t> v3 = bytes(kReportUnknownEngine);
    EXPECT_FALSE(as_v3(v2c));
    EXPECT_FALSE(as_scoped(v2c));
    EXPECT_FALSE(as_community(v3));
    EXPECT_FALSE(as_scoped(v3));
}

// Hex of an element: tag, length (shortest form, or declared as given)
// and content, all hex.
std::string tlv(const std::string& tag, const std::string& content,
                long declared = -1) {
    // A negative declared means the true length. Any other value is written as given, which lets a
    // case build an element whose header disagrees with its content.
    const size_t n =
        declared < 0 ? bytes(content).size() : static_cast<size_t>(declared);
    char length[32];
    // Below 128 the length is a single byte; above that, a first byte of 81 or 82 says how many
    // length bytes follow. 67 becomes 43, 154 becomes 819a and 300 becomes 82012c.
    if (n < 0x80) {
        std::snprintf(length, sizeof length, "%02zx", n);
    } else if (n < 0x100) {
        std::snprintf(length, sizeof length, "81%02zx", n);
    } else {
        std::snprintf(length, sizeof length, "82%04zx", n);
    }
    return tag + length + content;
}

// kV2cResponse, element by element, for variations one part at a time.
struct CommunityParts {
    // The elements are kept as complete hex, header included, so that an edit can spoil the tag,
    // the length or the content on its own. An empty string leaves the element out.
    std::string version = "020101";
    std::string community = tlv("04", ascii("public"));
    // Only the tag; datagram() adds the length, so a case can swap the PDU type and leave the rest
    // well formed.
    std::string pdu_tag = "a2";
    std::string request_id = "02045e4481a8";
    std::string error_status = "020100";
    std::string error_index = "020100";
    std::string bindings = tlv("30", tlv("30",
                                         "06082b06010201010300"
                                         "430100") +
                                         tlv("30",
                                             "060a2b060106030101040100"
                                             "06092b0601060301010501"));
    std::string in_pdu;      // after the bindings
    std::string in_message;  // after the PDU
    long short_by = 0;       // the message's length understated by this
    std::string after;       // after the message

    // Works from the inside out and computes the enclosing lengths from the edited parts. A case
    // that lengthens or drops an element therefore still has correct lengths around it, and is
    // refused for the fault it names and not for a stale length.
    std::string datagram() const {
        const std::string pdu =
            tlv(pdu_tag,
                request_id + error_status + error_index + bindings + in_pdu);
        const std::string content = version + community + pdu + in_message;
        // short_by touches the outermost length alone. With 1, the 67 content bytes are declared
        // as 66, so the last byte of the PDU falls outside the message.
        return tlv("30", content,
                   static_cast<long>(bytes(content).size()) - short_by) +
               after;
    }
};

// Wraps a name and value, given as hex, into a list of one binding: 06012b8000 becomes
// 3007300506012b8000.
std::string varbinds(const std::string& varbind) {
    return tlv("30", tlv("30", varbind));
}

TEST(IncomingMessage, CommunityMessagesAcceptedAndRefused) {
    // Ties the builder to the captured bytes. Each case below then differs from a real, accepted
    // message by its own edit alone.
    ASSERT_EQ(CommunityParts{}.datagram(), kV2cResponse);
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer. It gets newly built
        // parts for each case, so no edit carries over into the next.
        void (*edit)(CommunityParts*);
        bool accepted;
    };
    // The integer cases mark the ranges: request-id takes in the whole signed 32-bit range, while
    // version, error-status and error-index may not be negative. Values need five content bytes
    // from 2^31 up, the first a zero that keeps them positive.
    const Case cases[] = {
        {"SNMPv1", [](CommunityParts* p) { p->version = "020100"; }, true},
        {"empty community", [](CommunityParts* p) { p->community = "0400"; },
         true},
        {"InformRequest", [](CommunityParts* p) { p->pdu_tag = "a6"; }, true},
        {"GetRequest", [](CommunityParts* p) { p->pdu_tag = "a0"; }, true},
        {"Report", [](CommunityParts* p) { p->pdu_tag = "a8"; }, true},
        {"no bindings", [](CommunityParts* p) { p->bindings = "3000"; }, true},
        {"error-status 5, index 2^31-1",
         [](CommunityParts* p) {
             p->error_status = "020105";
             p->error_index = "02047fffffff";
         },
         true},
        {"request-id -2^31",
         [](CommunityParts* p) { p->request_id = "020480000000"; }, true},
        {"noSuchObject",
         [](CommunityParts* p) {
             // The name is 1.3, and the value is a context-specific tag with no content, the
             // exception v2c puts in place of a value.
             p->bindings = varbinds(
                 "06012b"
                 "8000");
         },
         true},
        {"long-form lengths",
         [](CommunityParts* p) {
             // Length 6 written as 82 00 06 where a single byte would do. BER allows such lengths
             // and they are accepted, unlike the INTEGER with a needless leading zero in "version
             // not minimal".
             p->community =
                 "0482000670"
                 "75626c6963";
         },
         true},

        {"byte after the message", [](CommunityParts* p) { p->after = "00"; },
         false},
        {"message shorter than its PDU",
         [](CommunityParts* p) { p->short_by = 1; }, false},
        {"element after the PDU",
         [](CommunityParts* p) { p->in_message = "0500"; }, false},
        {"element after the bindings",
         [](CommunityParts* p) { p->in_pdu = "0500"; }, false},
        {"negative version", [](CommunityParts* p) { p->version = "0201ff"; },
         false},
        {"version 2^31",
         [](CommunityParts* p) { p->version = "02050080000000"; }, false},
        {"version not minimal",
         [](CommunityParts* p) { p->version = "02020001"; }, false},
        {"community not an OCTET STRING",
         [](CommunityParts* p) { p->community = "0500"; }, false},
        {"PDU tag 0xA9", [](CommunityParts* p) { p->pdu_tag = "a9"; }, false},
        {"PDU tag 0x9F", [](CommunityParts* p) { p->pdu_tag = "9f"; }, false},
        {"PDU a SEQUENCE", [](CommunityParts* p) { p->pdu_tag = "30"; }, false},
        {"request-id 2^31",
         [](CommunityParts* p) { p->request_id = "02050080000000"; }, false},
        {"negative error-status",
         [](CommunityParts* p) { p->error_status = "0201ff"; }, false},
        {"negative error-index",
         [](CommunityParts* p) { p->error_index = "0201ff"; }, false},
        {"no error-index", [](CommunityParts* p) { p->error_index = ""; },
         false},
        {"bindings not a SEQUENCE",
         [](CommunityParts* p) { p->bindings = "3100"; }, false},
        {"binding not a SEQUENCE",
         [](CommunityParts* p) { p->bindings = tlv("30", "0500"); }, false},
        {"binding without a value",
         [](CommunityParts* p) { p->bindings = varbinds("06012b"); }, false},
        {"binding with two values",
         [](CommunityParts* p) { p->bindings = varbinds("06012b05000500"); },
         false},
        {"binding name not an OID",
         [](CommunityParts* p) { p->bindings = varbinds("04012b0500"); },
         false},
        {"binding name unfinished",
         [](CommunityParts* p) { p->bindings = varbinds("06022b810500"); },
         false},
        {"binding value of indefinite length",
         [](CommunityParts* p) { p->bindings = varbinds("06012b30800000"); },
         false},
        {"binding longer than the bindings",
         [](CommunityParts* p) {
             // The list declares 4 bytes but its binding declares 5. The bytes it claims do exist
             // in the datagram, so the refusal has to come from holding the binding to the end of
             // its list and not to the end of the buffer.
             p->bindings =
                 "3004"
                 "3005"
                 "06012b"
                 "0500";
         },
         false},
        // Trap-PDU: enterprise, agent-addr, generic, specific, time-stamp.
        {"Trap-v1 PDU",
         [](CommunityParts* p) {
             // The parts are borrowed to hold a different layout: request_id carries the
             // enterprise and agent address, error_status the generic and specific trap numbers,
             // and error_index the time-stamp. The usual bindings follow.
             p->pdu_tag = "a4";
             p->request_id =
                 "06012b"
                 "400400000000";
             p->error_status =
                 "020100"
                 "020100";
             p->error_index = "430100";
         },
         false},
    };
    for (const Case& c : cases) {
        CommunityParts parts;
        c.edit(&parts);
        const std::vector<uint8_t> d = bytes(parts.datagram());
        CommunityMessage m;
        EXPECT_EQ(decode_community_message(d.data(), d.size(), &m), c.accepted)
            << c.what << ": " << spaced_hex(hex_of(d));
    }
}

// kReportUnknownEngine, element by element.
struct V3Parts {
    std::string version = "020103";
    std::string msg_id = "020454d64745";
    std::string max_size = "020300ffe3";
    std::string flags = "040100";
    std::string model = "020103";
    std::string in_header;  // after msgSecurityModel
    // Only the tag, as with pdu_tag: datagram() supplies the length and the USM SEQUENCE within.
    std::string params_tag = "04";
    std::string engine = tlv("04", kEngineId);
    std::string boots = "020101";
    std::string time = "020102";
    std::string user = "0400";
    std::string auth = "0400";
    std::string priv = "0400";
    std::string in_usm;     // after the privacy parameters
    std::string in_params;  // after the USM SEQUENCE
    // The whole msgData element with its tag, so that a case can put an OCTET STRING, a bare PDU
    // or nothing in place of the plaintext SEQUENCE.
    std::string data = tlv("30", tlv("04", kEngineId) + "0400" +
                                     tlv("a8",
                                         "0204265a5386"
                                         "020100"
                                         "020100" +
                                             varbinds("060a2b060106030f01010400"
                                                      "410101")));
    std::string in_message;  // after msgData
    std::string after;       // after the message

    // The USM fields are wrapped twice, in a SEQUENCE and then in the OCTET STRING of the security
    // parameters, giving 04 22 30 20 in the unedited message. in_usm lands inside the inner
    // wrapper and in_params between the ends of the two.
    std::string datagram() const {
        const std::string usm =
            tlv("30", engine + boots + time + user + auth + priv + in_usm);
        return tlv("30",
                   version +
                       tlv("30",
                           msg_id + max_size + flags + model + in_header) +
                       tlv(params_tag, usm + in_params) + data + in_message) +
               after;
    }
};

TEST(IncomingMessage, V3MessagesAcceptedAndRefused) {
    ASSERT_EQ(V3Parts{}.datagram(), kReportUnknownEngine);
    struct Case {
        const char* what;
        void (*edit)(V3Parts*);
        bool accepted;
    };
    // The pairs on either side of a limit fix the ranges: an engine ID is empty or 5 to 32 bytes,
    // a user name at most 32 bytes, msgMaxSize at least 484, and the security model at least 1.
    // Sizes are in bytes, so 64 hex digits make an engine ID of 32.
    const Case cases[] = {
        {"discovery: empty engine ID", [](V3Parts* p) { p->engine = "0400"; },
         true},
        {"engine ID of 5 bytes",
         [](V3Parts* p) { p->engine = "04058000000001"; }, true},
        {"engine ID of 32 bytes",
         [](V3Parts* p) { p->engine = tlv("04", std::string(64, 'a')); }, true},
        {"user of 32 bytes",
         [](V3Parts* p) { p->user = tlv("04", ascii(std::string(32, 'u'))); },
         true},
        {"msgMaxSize 484", [](V3Parts* p) { p->max_size = "020201e4"; }, true},
        {"msgID, boots and time 2^31-1",
         [](V3Parts* p) { p->msg_id = p->boots = p->time = "02047fffffff"; },
         true},
        {"security model 2^31-1", [](V3Parts* p) { p->model = "02047fffffff"; },
         true},
        {"encrypted", [](V3Parts* p) { p->data = "0403deadbe"; }, true},
        {"encrypted, empty", [](V3Parts* p) { p->data = "0400"; }, true},

        {"version 1", [](V3Parts* p) { p->version = "020101"; }, false},
        {"version 2^31-1", [](V3Parts* p) { p->version = "02047fffffff"; },
         false},
        {"negative msgID", [](V3Parts* p) { p->msg_id = "0201ff"; }, false},
        {"msgID 2^31", [](V3Parts* p) { p->msg_id = "02050080000000"; }, false},
        {"msgMaxSize 483", [](V3Parts* p) { p->max_size = "020201e3"; }, false},
        {"msgFlags empty", [](V3Parts* p) { p->flags = "0400"; }, false},
        {"msgFlags of 2 bytes", [](V3Parts* p) { p->flags = "04020000"; },
         false},
        {"msgFlags an INTEGER", [](V3Parts* p) { p->flags = "020100"; }, false},
        {"security model 0", [](V3Parts* p) { p->model = "020100"; }, false},
        {"element after the security model",
         [](V3Parts* p) { p->in_header = "020100"; }, false},
        {"security parameters not an OCTET STRING",
         [](V3Parts* p) { p->params_tag = "30"; }, false},
        {"element after the USM SEQUENCE",
         [](V3Parts* p) { p->in_params = "0500"; }, false},
        {"element after the privacy parameters",
         [](V3Parts* p) { p->in_usm = "0400"; }, false},
        {"engine ID of 4 bytes", [](V3Parts* p) { p->engine = "040480000001"; },
         false},
        {"engine ID of 33 bytes",
         [](V3Parts* p) { p->engine = tlv("04", std::string(66, 'a')); },
         false},
        {"user of 33 bytes",
         [](V3Parts* p) { p->user = tlv("04", ascii(std::string(33, 'u'))); },
         false},
        {"negative boots", [](V3Parts* p) { p->boots = "0201ff"; }, false},
        {"time 2^31", [](V3Parts* p) { p->time = "02050080000000"; }, false},
        {"authentication parameters an INTEGER",
         [](V3Parts* p) { p->auth = "020100"; }, false},
        {"no privacy parameters", [](V3Parts* p) { p->priv = ""; }, false},
        {"no msgData", [](V3Parts* p) { p->data = ""; }, false},
        {"msgData NULL", [](V3Parts* p) { p->data = "0500"; }, false},
        {"msgData a bare PDU",
         [](V3Parts* p) {
             // A well-formed PDU of 11 bytes, three INTEGERs and an empty list of bindings, that
             // lacks the ScopedPDU around it. The cases below reuse it.
             p->data =
                 "a20b020101020100020100"
                 "3000";
         },
         false},
        {"ScopedPDU without contextName",
         [](V3Parts* p) {
             // One OCTET STRING before the PDU where two are required.
             p->data = tlv("30",
                           "0400"
                           "a20b020101020100020100"
                           "3000");
         },
         false},
        {"ScopedPDU with a bad PDU",
         [](V3Parts* p) {
             // The tag a9 is the sole difference from an acceptable PDU. The refusal shows that
             // decode_v3_message looks inside a plaintext ScopedPDU, although it hands back just
             // the bytes; an encrypted one, such as deadbe above, is passed on unexamined.
             p->data = tlv("30",
                           "04000400"
                           "a90b020101020100020100"
                           "3000");
         },
         false},
        {"ScopedPDU with an element after the PDU",
         [](V3Parts* p) {
             // tlv counts the trailing NULL in the SEQUENCE's length, so the lengths all agree and
             // the extra element itself is what must be noticed.
             p->data = tlv("30",
                           "04000400"
                           "a20b020101020100020100"
                           "3000"
                           "0500");
         },
         false},
        {"element after msgData", [](V3Parts* p) { p->in_message = "0400"; },
         false},
        {"byte after the message", [](V3Parts* p) { p->after = "00"; }, false},
    };
    for (const Case& c : cases) {
        V3Parts parts;
        c.edit(&parts);
        const std::vector<uint8_t> d = bytes(parts.datagram());
        V3Message m;
        EXPECT_EQ(decode_v3_message(d.data(), d.size(), &m), c.accepted)
            << c.what << ": " << spaced_hex(hex_of(d));
    }
}

// Fixes what bindings_text relies on: a successful call moves the reader past one binding, and a
// failed one leaves it where it was, so that the remaining length separates a finished list from a
// broken one.
TEST(IncomingMessage, NextBindingStopsAtTheEndAndAtAMalformedBinding) {
    // One good binding, then one whose value is missing.
    const std::vector<uint8_t> d = bytes(
        "3005"
        "06012b"
        "0500"
        "3003"
        "06012b");
    BerReader bindings = ber_reader(d.data(), d.size());
    ObjectId name;
    uint8_t tag = 0;
    BerReader value;
    ASSERT_TRUE(next_binding(&bindings, &name, &tag, &value));
    // The single byte 2b is 43, which is 1 * 40 + 3 and so stands for two arcs.
    EXPECT_EQ(dotted(name), "1.3");
    EXPECT_EQ(tag, 0x05);
    EXPECT_EQ(value.len, 0u);
    // Two header bytes and five of content have been consumed.
    EXPECT_EQ(bindings.data, d.data() + 7);
    EXPECT_FALSE(next_binding(&bindings, &name, &tag, &value));
    // Still at the start of the bad binding, even though its header and name could be read before
    // the missing value showed.
    EXPECT_EQ(bindings.data, d.data() + 7);
    EXPECT_EQ(bindings.len, 5u);

    // The pointer is valid and the length is 0, so nothing may be read although bytes do follow in
    // memory.
    BerReader empty = ber_reader(d.data(), 0);
    EXPECT_FALSE(next_binding(&empty, &name, &tag, &value));
}

}  // namespace
