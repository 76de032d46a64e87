// The spool, through sendtrap and netmgt-spool as processes and net-snmp's
// snmptrapd as the receiver that goes away and comes back: what is kept,
// in what order it arrives, a flush killed half-way, two flushes at once, a
// full file system, files that are not ours, the limit and the directory's
// permissions; and the kept file's format.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netmgt.h"
#include "spool/spool_record.h"
#include "support/hex.h"
#include "support/process.h"
#include "support/sendtrap_run.h"
#include "support/snmptrapd.h"
#include "support/udp_peers.h"

namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Every entry of a directory, "." and ".." left out.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Spool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(snmptrapd_missing(), "");
        dir_ = make_temp_dir();
        spool_ = dir_ + "/spool";
        port_ = free_udp_port();
        ASSERT_NE(port_, "");
        where_ = "127.0.0.1:" + port_;
        // The receiver's place in the spool: destination "noc", its address.
        place_ = spool_ + "/noc=" + where_;
        write_config("");
    }
    void TearDown() override { remove_tree(dir_); }

    void write_config(const std::string& more) {
        config_ = write_netmgt_config(dir_, "destination noc\n    address " + where_ +
                                                "\n    notify inform\n    timeout 0.2\n"
                                                "    retries 1\n    spool " +
                                                spool_ + "\n" + more);
    }

    ProcessResult sendtrap(int seq) {
        return run_process(SENDTRAP_PATH,
                           {"sendtrap", "noc", "10.0.0.7", "100", "spooled", "low", "seq",
                            "-I", std::to_string(seq)},
                           {"NETMGT_CONFIG=" + config_}, 20000);
    }

    Args spool_env() const { return {"NETMGT_CONFIG=" + config_}; }

    ProcessResult netmgt_spool(const Args& args) {
        Args argv = {"netmgt-spool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(SPOOL_TOOL_PATH, argv, spool_env(), 60000);
    }

    bool start_receiver() {
        return daemon_.start("authCommunity log public\n", {"-On", "-m", ""},
                             {"udp:" + where_});
    }

    // Kept notifications, the oldest first.
    std::vector<std::string> kept() {
        std::vector<std::string> names;
        for (const std::string& name : entries(place_)) {
            if (name.size() > 7 && name.substr(name.size() - 7) == ".inform" &&
                name[0] != '.') {
                names.push_back(name);
            }
        }
        return names;
    }

    // n notifications kept while nothing listens on the port (each refused
    // at once), numbered from first.
    void keep_while_down(int first, int n) {
        for (int i = first; i < first + n; i++) {
            const ProcessResult r = sendtrap(i);
            ASSERT_EQ(r.status, 1) << r.err;
        }
    }

    std::string dir_;
    std::string spool_;
    std::string port_;
    std::string where_;
    std::string place_;
    std::string config_;
    SnmptrapdProcess daemon_;
};

TEST_F(Spool, AReceiverDownWhile20FailThenUpGetsAll21InOrder) {
    for (int i = 0; i < 20; i++) {
        const ProcessResult r = sendtrap(i);
        EXPECT_EQ(r.err, "sendtrap: can't send trap : 14 " + where_ +
                             " refused the inform (port unreachable); kept in " + spool_ +
                             " (" + std::to_string(i + 1) + " waiting)\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(kept().size(), 20u);
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    const ProcessResult r = sendtrap(20);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(logged_seqs(daemon_.log()), zero_to(21));
    EXPECT_EQ(kept(), std::vector<std::string>{});
}

// A receiver that does not answer the first kept notification stops the
// delivery at once: one round of copies, not one per kept notification,
// and the new one is kept behind them.
TEST_F(Spool, ASilentReceiverStopsTheDeliveryAtTheFirstKeptOne) {
    uint16_t port = static_cast<uint16_t>(std::stoi(port_));
    Receiver silent(Receiver::Answer{}, AF_INET, port);
    const std::string hint =
        " (if it is up, check that its access rules take this community: snmptrapd needs "
        "authCommunity log)";
    for (int i = 0; i < 5; i++) {
        const auto begin = std::chrono::steady_clock::now();
        const ProcessResult r = sendtrap(i);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(r.err, "sendtrap: can't send trap : 14 no acknowledgement from " + where_ +
                             " after 2 attempts in 0.4 s" + hint + "; kept in " + spool_ +
                             " (" + std::to_string(i + 1) + " waiting)\n");
        EXPECT_LT(seconds, 1.5) << "run " << i;
    }
    // Each run sent two copies of the oldest, seq 0, and nothing newer.
    ASSERT_TRUE(silent.wait_for(10, 2000));
    const std::string seq0 = "00";
    for (const Arrival& a : silent.arrivals()) {
        ASSERT_TRUE(a.message);
        EXPECT_EQ(a.message->bindings.back().value, seq0);
    }
    EXPECT_EQ(silent.arrivals().size(), 10u);
    EXPECT_EQ(kept().size(), 5u);
}

TEST_F(Spool, ASigkillDuringAFlushLosesNothing) {
    constexpr int kCount = 300;
    keep_while_down(0, kCount);
    ASSERT_EQ(kept().size(), static_cast<size_t>(kCount));
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    Child flush = start_process(SPOOL_TOOL_PATH, {"netmgt-spool", "flush"}, spool_env());
    // Part of the way: some delivered, some not.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (kept().size() > kCount / 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    kill_process(&flush);
    const size_t left = kept().size();
    EXPECT_GT(left, 0u) << "the flush ended before it was killed";
    const ProcessResult again = netmgt_spool({"flush"});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(kept(), std::vector<std::string>{});
    // Every one arrived; one acknowledged just before the kill may come
    // twice, its file not yet removed.
    const std::vector<int> seqs = logged_seqs(daemon_.log());
    EXPECT_EQ(std::set<int>(seqs.begin(), seqs.end()).size(), static_cast<size_t>(kCount));
    EXPECT_LE(seqs.size(), static_cast<size_t>(kCount + 1));
}

TEST_F(Spool, TwoFlushesAtOnceSendEachKeptNotificationOnce) {
    constexpr int kCount = 200;
    keep_while_down(0, kCount);
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    const std::string said[] = {dir_ + "/first.out", dir_ + "/second.out"};
    Child first = start_process(SPOOL_TOOL_PATH, {"netmgt-spool", "flush"}, spool_env(), said[0]);
    Child second = start_process(SPOOL_TOOL_PATH, {"netmgt-spool", "flush"}, spool_env(), said[1]);
    EXPECT_EQ(wait_process(&first, 60000), 0) << read_file(said[0]);
    EXPECT_EQ(wait_process(&second, 60000), 0) << read_file(said[1]);
    EXPECT_EQ(logged_seqs(daemon_.log()), zero_to(kCount));
    EXPECT_EQ(kept(), std::vector<std::string>{});
}

// The spool on a file system with no room left: the send says so, and no
// half-written file stays behind.
TEST_F(Spool, AFullFileSystemSaysItCouldNotKeepAndLeavesNoTemporaryFile) {
    ASSERT_EQ(geteuid(), 0u) << "mounting a file system needs root";
    mkdir(spool_.c_str(), 0700);
    const std::string script =
        "mount -t tmpfs -o size=8k,mode=0700 tmpfs " + spool_ +
        " && dd if=/dev/zero of=" + spool_ + "/filler bs=1k count=64 2>/dev/null;"
        " \"$0\" noc 10.0.0.7 100 spooled low seq -I 1; echo \"status $?\";"
        " ls -A " + spool_ + "/noc=" + where_;
    const ProcessResult r =
        run_process("/usr/bin/unshare", {"unshare", "-m", "sh", "-c", script, SENDTRAP_PATH},
                    {"NETMGT_CONFIG=" + config_, "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, 20000);
    EXPECT_EQ(r.err, std::string(SENDTRAP_PATH) + ": can't send trap : 14 " + where_ +
                         " refused the inform (port unreachable); could not keep it: No "
                         "space left on device\n");
    // Only the lock and the record of whom the place is for.
    EXPECT_EQ(r.out, "status 1\n.lock\nreceiver\n");
}

TEST_F(Spool, FilesThatAreNotOursOrDamagedAreNamedAndLeftAlone) {
    keep_while_down(0, 3);
    std::vector<std::string> names = kept();
    ASSERT_EQ(names.size(), 3u);
    // The middle one damaged, and one file of someone else's.
    {
        std::ofstream(place_ + "/" + names[1], std::ios::app) << "x";
        std::ofstream(place_ + "/notes.txt") << "not a notification\n";
    }
    const ProcessResult listed = netmgt_spool({"list"});
    EXPECT_EQ(listed.err, "netmgt-spool: " + place_ + "/" + names[1] +
                              " is damaged; left alone\nnetmgt-spool: " + place_ +
                              "/notes.txt is not a kept notification; left alone\n");
    const std::string head = "noc " + where_ + ": 3 waiting since ";
    EXPECT_EQ(listed.out.substr(0, head.size()), head) << listed.out;
    EXPECT_EQ(listed.status, 0);

    ASSERT_TRUE(start_receiver()) << daemon_.log();
    const ProcessResult r = sendtrap(3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(logged_seqs(daemon_.log()), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(entries(place_),
              (std::vector<std::string>{".lock", names[1], "notes.txt", "receiver"}));
    const ProcessResult flushed = netmgt_spool({"flush", "noc"});
    EXPECT_EQ(flushed.status, 1) << "the damaged one is still there";
}

TEST_F(Spool, AFullSpoolRefusesTheNewOneAndKeepsTheOldest) {
    write_config("    spool-limit 2\n");
    keep_while_down(0, 2);
    const std::vector<std::string> before = kept();
    const ProcessResult r = sendtrap(2);
    EXPECT_EQ(r.err, "sendtrap: can't send trap : 14 " + where_ +
                         " refused the inform (port unreachable); not kept: 2 notifications "
                         "wait already (spool-limit)\n");
    EXPECT_EQ(kept(), before);
}

TEST_F(Spool, ADirectoryOthersMayWriteIsRefusedAtStart) {
    mkdir(spool_.c_str(), 0700);
    chmod(spool_.c_str(), 0777);
    const ProcessResult r = sendtrap(0);
    EXPECT_EQ(r.err, "sendtrap: Can't start trap: spool directory \"" + spool_ +
                         "\" may be written by others than its owner: chmod go-w\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(entries(spool_), std::vector<std::string>{});
}

// What is kept holds no secret; an SNMPv3 inform is encrypted afresh when
// it goes again, with the keys the configuration gives by then.
TEST_F(Spool, KeptInformsHoldNoSecretAndGoWithTheKeysOfTheirDelivery) {
    const auto v3 = [this](const std::string& auth, const std::string& priv) {
        config_ = write_netmgt_config(
            dir_, "destination noc\n    address " + where_ +
                      "\n    notify inform\n    timeout 0.2\n    retries 1\n"
                      "    version 3\n    user netops\n    auth SHA-256 " + auth +
                      "\n    priv AES " + priv + "\n    spool " + spool_ + "\n");
    };
    v3("old-auth-passphrase", "old-priv-passphrase");
    keep_while_down(0, 2);
    config_ = dir_ + "/v2c.conf";
    std::ofstream(config_) << "destination noc\n    address " << where_
                           << "\n    notify inform\n    community v2c-secret-community\n"
                              "    spool " << spool_ << "\n";
    chmod(config_.c_str(), 0600);
    keep_while_down(2, 1);
    for (const std::string& name : kept()) {
        const std::string file = read_file(place_ + "/" + name);
        for (const char* secret : {"old-auth-passphrase", "old-priv-passphrase",
                                   "v2c-secret-community", "netops"}) {
            EXPECT_EQ(file.find(secret), std::string::npos) << secret << " in " << name;
        }
    }
    v3("new-auth-passphrase", "new-priv-passphrase");
    ASSERT_TRUE(daemon_.start("createUser netops SHA-256 new-auth-passphrase AES "
                              "new-priv-passphrase\nauthUser log netops priv\n",
                              {"-On", "-m", ""}, {"udp:" + where_}))
        << daemon_.log();
    const ProcessResult r = sendtrap(3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(logged_seqs(daemon_.log()), zero_to(4));
}

// ---- the kept file ----

netmgt::SpoolRecord sample(const std::vector<uint8_t>& bindings) {
    netmgt::SpoolRecord r{};
    r.made_ns = 0x0123456789abcdefull;
    r.uptime = 173614;
    r.agent = 100;
    r.has_address = true;
    const uint8_t address[4] = {10, 0, 0, 7};
    std::copy(address, address + 4, r.address);
    const uint32_t arcs[] = {1, 3, 6, 1, 4, 1, 99999};
    r.enterprise.count = 0;
    netmgt::oid_append(&r.enterprise, arcs, 7);
    r.bindings = bindings.data();
    r.bindings_len = bindings.size();
    return r;
}

TEST(SpoolRecord, GoldenBytesRoundTripAndRefusals) {
    const std::vector<uint8_t> bindings = bytes_of_hex("300a0603 2b0601 0203 010203");
    const netmgt::SpoolRecord r = sample(bindings);
    std::vector<uint8_t> file(netmgt::spool_record_size(r));
    netmgt::spool_record_encode(r, file.data());
    EXPECT_EQ(hex_of(file),
              hex_of(bytes_of_hex("4e45544d47542d53504f4f4c0a"  // "NETMGT-SPOOL\n"
                                  "01"                          // format
                                  "0123456789abcdef"            // made, ns
                                  "0002a62e"                    // uptime
                                  "00000064"                    // agent
                                  "01" "0a000007"               // address
                                  "07" "00000001" "00000003" "00000006" "00000001"
                                  "00000004" "00000001" "0001869f"  // enterprise
                                  "0000000c" "300a06032b0601020301 0203"
                                  "0513ef48")));  // CRC-32, by Python's zlib
    netmgt::SpoolRecord back{};
    ASSERT_TRUE(netmgt::spool_record_decode(file.data(), file.size(), &back));
    EXPECT_EQ(back.made_ns, r.made_ns);
    EXPECT_EQ(back.uptime, r.uptime);
    EXPECT_EQ(back.agent, r.agent);
    EXPECT_TRUE(back.has_address);
    EXPECT_EQ(hex_of(back.address, 4), "0a000007");
    EXPECT_EQ(back.enterprise.count, 7u);
    EXPECT_EQ(back.enterprise.arcs[6], 99999u);
    EXPECT_EQ(hex_of(back.bindings, back.bindings_len), hex_of(bindings));
    // Every cut, every changed byte and anything added is refused.
    for (size_t n = 0; n < file.size(); n++) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + n);
        EXPECT_FALSE(netmgt::spool_record_decode(cut.data(), cut.size(), &back)) << n;
    }
    for (size_t i = 0; i < file.size(); i++) {
        std::vector<uint8_t> changed = file;
        changed[i] ^= 0x20;
        EXPECT_FALSE(netmgt::spool_record_decode(changed.data(), changed.size(), &back)) << i;
    }
    std::vector<uint8_t> longer = file;
    longer.push_back(0);
    EXPECT_FALSE(netmgt::spool_record_decode(longer.data(), longer.size(), &back));
}

}  // namespace
