// The spool, through sendtrap and netmgt-spool as processes and net-snmp's
// snmptrapd as the receiver that goes away and comes back: what is kept,
// in what order it arrives, a flush killed half-way, two flushes at once, a
// full file system, files that are not ours, the limit and the directory's
// permissions; and the kept file's format.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netmgt.h"
#include "spool/spool_dir.h"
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
    // readdir gives names in no fixed order, so they are sorted and tests can compare whole lists;
    // a leading dot sorts before digits, and digits before letters. A directory that cannot be
    // opened yields an empty list, so "empty" and "not there" look the same to a caller.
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

// Each test has its own temporary directory, spool and port. No receiver listens at first, so
// informs are refused and kept; a test then brings one up on the same port, either snmptrapd
// through start_receiver() or a scripted Receiver, and looks at what arrives and what stays in
// place_.
class Spool : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so without snmptrapd each
        // test fails here with the reason.
        ASSERT_EQ(snmptrapd_missing(), "");
        dir_ = make_temp_dir();
        spool_ = dir_ + "/spool";
        // The port is chosen but left closed. Sending to it on loopback brings "port unreachable"
        // at once, which the tests use as a receiver that is down.
        port_ = free_udp_port();
        ASSERT_NE(port_, "");
        where_ = "127.0.0.1:" + port_;
        // The receiver's place in the spool: destination "noc", its address.
        place_ = spool_ + "/noc=" + where_;
        // This comes last because the configuration is built from spool_ and where_.
        write_config("");
    }
    void TearDown() override { remove_tree(dir_); }

    // The extra text lands inside the block of destination noc, so it must be settings of a
    // destination, indented like the others. With timeout 0.2 and retries 1 a silent receiver
    // costs two copies, 0.4 s in all.
    void write_config(const std::string& more) {
        config_ = write_netmgt_config(
            dir_, "destination noc\n    address " + where_ +
                      "\n    notify inform\n    timeout 0.2\n"
                      "    retries 1\n    spool " +
                      spool_ + "\n" + more);
    }

    // seq is the last binding, so logged_seqs() finds it in the daemon's log and a scripted
    // Receiver reads it as bindings.back().
    ProcessResult sendtrap(int seq) {
        return run_process(SENDTRAP_PATH,
                           {"sendtrap", "noc", "10.0.0.7", "100", "spooled",
                            "low", "seq", "-I", std::to_string(seq)},
                           {"NETMGT_CONFIG=" + config_}, 20000);
    }

    Args spool_env() const { return {"NETMGT_CONFIG=" + config_}; }

    // What sendtrap says when the receiver is down and the inform is not
    // kept, for the reason given.
    std::string refused_not_kept(const std::string& why) const {
        // The text begins with the program's name as sendtrap was given it in argv[0]; a test that
        // starts it by its path has to swap that part.
        return "sendtrap: can't send trap : 14 " + where_ +
               " refused the inform (port unreachable); not kept: " + why +
               "\n";
    }

    ProcessResult netmgt_spool(const Args& args) {
        Args argv = {"netmgt-spool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(SPOOL_TOOL_PATH, argv, spool_env(), 60000);
    }

    // It listens on the port that was closed until now, with the community public, which suits the
    // configuration of write_config().
    bool start_receiver() {
        return daemon_.start("authCommunity log public\n", {"-On", "-m", ""},
                             {"udp:" + where_});
    }

    // Kept notifications, the oldest first.
    std::vector<std::string> kept() {
        // Names begin with the time of making as 20 digits padded with zeros, so the sorted order
        // of entries() is the order of age. Files are judged by name alone: a damaged one counts
        // here too.
        std::vector<std::string> names;
        for (const std::string& name : entries(place_)) {
            // The length is tested first, since size() - 7 would wrap round for a shorter name.
            // Names with a leading dot are temporary files, which can end in ".inform" as well.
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
            // A failure here leaves this helper but not the test that called it. Status 1 is also
            // what sendtrap gives when it could not keep the inform, so a test that depends on the
            // number checks kept() itself.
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
        // Each run reports the queue with its own inform in it, so run 0 says 1 waiting and run 19
        // says 20.
        EXPECT_EQ(r.err,
                  "sendtrap: can't send trap : 14 " + where_ +
                      " refused the inform (port unreachable); kept in " +
                      spool_ + " (" + std::to_string(i + 1) + " waiting)\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(kept().size(), 20u);
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    // This one run has to deliver the twenty kept informs and then its own. Each is acknowledged,
    // so the log is complete when the process ends and needs no polling.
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
    // With an empty Answer the receiver takes the datagrams and sends nothing back. The port is
    // open, so the sender runs into its timeout and not into "port unreachable".
    Receiver silent(Receiver::Answer{}, AF_INET, port);
    const std::string hint =
        " (if it is up, check that its access rules take this community: "
        "snmptrapd needs "
        "authCommunity log)";
    for (int i = 0; i < 5; i++) {
        const auto begin = std::chrono::steady_clock::now();
        const ProcessResult r = sendtrap(i);
        const double seconds = std::chrono::duration<double>(
                                   std::chrono::steady_clock::now() - begin)
                                   .count();
        EXPECT_EQ(r.err,
                  "sendtrap: can't send trap : 14 no acknowledgement from " +
                      where_ + " after 2 attempts in 0.4 s" + hint +
                      "; kept in " + spool_ + " (" + std::to_string(i + 1) +
                      " waiting)\n");
        // One round of two copies takes 0.4 s. In the last run five informs would be due, and a
        // round for each would take 2.0 s, which is over this bound.
        EXPECT_LT(seconds, 1.5) << "run " << i;
    }
    // Each run sent two copies of the oldest, seq 0, and nothing newer.
    ASSERT_TRUE(silent.wait_for(10, 2000));
    // The value of INTEGER 0 is one byte, 00 in hex.
    const std::string seq0 = "00";
    for (const Arrival& a : silent.arrivals()) {
        ASSERT_TRUE(a.message);
        EXPECT_EQ(a.message->bindings.back().value, seq0);
    }
    // Five runs of two copies each make exactly 10; an inform tried besides the oldest would add
    // to that.
    EXPECT_EQ(silent.arrivals().size(), 10u);
    EXPECT_EQ(kept().size(), 5u);
}

TEST_F(Spool, ASigkillDuringAFlushLosesNothing) {
    // There are enough of them for the kill to fall while the flush is still at work.
    constexpr int kCount = 300;
    keep_while_down(0, kCount);
    ASSERT_EQ(kept().size(), static_cast<size_t>(kCount));
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    Child flush =
        start_process(SPOOL_TOOL_PATH, {"netmgt-spool", "flush"}, spool_env());
    // Part of the way: some delivered, some not.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The loop ends when 150 or fewer are left. It looks every millisecond so as not to miss the
    // middle of the flush, and the 10 s limit keeps a flush that delivers nothing from holding the
    // test up for ever.
    while (kept().size() > kCount / 2 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    kill_process(&flush);
    const size_t left = kept().size();
    // Had the flush finished first, the checks below would hold without showing anything about a
    // kill.
    EXPECT_GT(left, 0u) << "the flush ended before it was killed";
    // The second flush also shows that the killed one's lock does not stay taken.
    const ProcessResult again = netmgt_spool({"flush"});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(kept(), std::vector<std::string>{});
    // Every one arrived; one acknowledged just before the kill may come
    // twice, its file not yet removed.
    const std::vector<int> seqs = logged_seqs(daemon_.log());
    // Duplicates collapse in the set, so its size is the number of different informs that arrived:
    // 300 when none is lost.
    EXPECT_EQ(std::set<int>(seqs.begin(), seqs.end()).size(),
              static_cast<size_t>(kCount));
    // Informs go out one after another, so at most one can be acknowledged with its file still
    // there when the kill comes: 301 lines at the most.
    EXPECT_LE(seqs.size(), static_cast<size_t>(kCount + 1));
}

TEST_F(Spool, TwoFlushesAtOnceSendEachKeptNotificationOnce) {
    constexpr int kCount = 200;
    keep_while_down(0, kCount);
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    // Each flush writes to a file of its own, so that the output of the one that failed can be
    // shown.
    const std::string said[] = {dir_ + "/first.out", dir_ + "/second.out"};
    Child first = start_process(SPOOL_TOOL_PATH, {"netmgt-spool", "flush"},
                                spool_env(), said[0]);
    Child second = start_process(SPOOL_TOOL_PATH, {"netmgt-spool", "flush"},
                                 spool_env(), said[1]);
    // Neither flush may fail because it found the other at work.
    EXPECT_EQ(wait_process(&first, 60000), 0) << read_file(said[0]);
    EXPECT_EQ(wait_process(&second, 60000), 0) << read_file(said[1]);
    // The whole sequence is compared, so an inform sent by both flushes, or two of them
    // interleaved out of order, fails here.
    EXPECT_EQ(logged_seqs(daemon_.log()), zero_to(kCount));
    EXPECT_EQ(kept(), std::vector<std::string>{});
}

// The spool on a file system with no room left: the send says so, and no
// half-written file stays behind.
TEST_F(Spool, AFullFileSystemSaysItCouldNotKeepAndLeavesNoTemporaryFile) {
    ASSERT_EQ(geteuid(), 0u) << "mounting a file system needs root";
    // The directory has to exist before the script can mount on it.
    mkdir(spool_.c_str(), 0700);
    // The tmpfs holds 8 KiB and dd tries to write 64, so dd fills it and fails. That failure is
    // expected: its message is dropped and a semicolon, not &&, leads on to sendtrap. The place is
    // listed inside the script because the mount is visible only in there.
    const std::string script =
        "mount -t tmpfs -o size=8k,mode=0700 tmpfs " + spool_ +
        " && dd if=/dev/zero of=" + spool_ +
        "/filler bs=1k count=64 2>/dev/null;"
        " \"$0\" noc 10.0.0.7 100 spooled low seq -I 1; echo \"status $?\";"
        " ls -A " +
        spool_ + "/noc=" + where_;
    // unshare -m gives the shell its own mount namespace, so the tmpfs goes away with it and needs
    // no unmounting. The argument after the script becomes $0, which is why sendtrap runs under
    // its full path and its message starts with that path.
    const ProcessResult r = run_process(
        "/usr/bin/unshare",
        {"unshare", "-m", "sh", "-c", script, SENDTRAP_PATH},
        {"NETMGT_CONFIG=" + config_, "PATH=/usr/sbin:/usr/bin:/sbin:/bin"},
        20000);
    EXPECT_EQ(
        r.err,
        std::string(SENDTRAP_PATH) + ": can't send trap : 14 " + where_ +
            " refused the inform (port unreachable); could not keep it: No "
            "space left on device\n");
    // Only the lock: the record of whom the place is for could not be
    // written whole either, and is not left empty.
    EXPECT_EQ(r.out, "status 1\n.lock\n");
}

TEST_F(Spool, FilesThatAreNotOursOrDamagedAreNamedAndLeftAlone) {
    keep_while_down(0, 3);
    // The order is by age, so names[1] is the inform with seq 1, the one missing from the log
    // further down.
    std::vector<std::string> names = kept();
    ASSERT_EQ(names.size(), 3u);
    // The middle one damaged, and one file of someone else's.
    {
        // One byte added at the end is enough, since a record is refused when anything follows it.
        // The name stays as it was, so the tool has to read the file to find the damage.
        std::ofstream(place_ + "/" + names[1], std::ios::app) << "x";
        std::ofstream(place_ + "/notes.txt") << "not a notification\n";
    }
    // Files are named in sorted order: the kept file's name starts with a digit and comes before
    // notes.txt.
    const ProcessResult listed = netmgt_spool({"list"});
    EXPECT_EQ(listed.err,
              "netmgt-spool: " + place_ + "/" + names[1] +
                  " is damaged; left alone\nnetmgt-spool: " + place_ +
                  "/notes.txt is not a kept notification; left alone\n");
    // The damaged one does not count as waiting.
    const std::string head = "noc " + where_ + ": 2 waiting since ";
    EXPECT_EQ(listed.out.substr(0, head.size()), head) << listed.out;
    EXPECT_EQ(listed.status, 0);

    ASSERT_TRUE(start_receiver()) << daemon_.log();
    // sendtrap delivers seq 0 and 2 and then its own 3. It passes over the two odd files without a
    // word; naming them is left to netmgt-spool.
    const ProcessResult r = sendtrap(3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(logged_seqs(daemon_.log()), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(
        entries(place_),
        (std::vector<std::string>{".lock", names[1], "notes.txt", "receiver"}));
    // Nothing deliverable is left: the damaged one stays, named.
    const ProcessResult flushed = netmgt_spool({"flush", "noc"});
    EXPECT_EQ(flushed.err,
              "netmgt-spool: " + place_ + "/" + names[1] +
                  " is damaged; left alone\nnetmgt-spool: " + place_ +
                  "/notes.txt is not a kept notification; left alone\n");
    EXPECT_EQ(flushed.status, 0);
}

TEST_F(Spool, AFullSpoolRefusesTheNewOneAndKeepsTheOldest) {
    // The added line belongs to destination noc, so the limit applies to this receiver's queue.
    write_config("    spool-limit 2\n");
    keep_while_down(0, 2);
    const std::vector<std::string> before = kept();
    const ProcessResult r = sendtrap(2);
    EXPECT_EQ(
        r.err,
        "sendtrap: can't send trap : 14 " + where_ +
            " refused the inform (port unreachable); not kept: 2 notifications "
            "wait already (spool-limit)\n");
    // The names are compared and not just their number, so dropping the oldest to make room for
    // the new one would show.
    EXPECT_EQ(kept(), before);
}

TEST_F(Spool, ADirectoryOthersMayWriteIsRefusedAtStart) {
    mkdir(spool_.c_str(), 0700);
    // The mode given to mkdir is cut by the umask: with 022, 0777 would become 0755 and the
    // directory would pass. chmod sets the bits as they are given.
    chmod(spool_.c_str(), 0777);
    const ProcessResult r = sendtrap(0);
    EXPECT_EQ(r.err,
              "sendtrap: Can't start trap: spool directory \"" + spool_ +
                  "\" may be written by others than its owner: chmod go-w\n");
    EXPECT_EQ(r.status, 1);
    // The refusal comes before anything is sent, and nothing was created inside the directory.
    EXPECT_EQ(entries(spool_), std::vector<std::string>{});
}

// Only a lock that another process holds is waited for: one that cannot
// be taken at all is said at once, and the inform still goes to a
// receiver that answers.
TEST_F(Spool, ALockThatCannotBeTakenIsSaidAtOnceAndHoldsNoInformBack) {
    // Each case puts something at the lock's path that cannot be opened as a lock file, and cause
    // is the system's error text for it. make is a plain function pointer, so its lambdas can
    // capture nothing and get the path as an argument.
    struct Case {
        std::string what;
        void (*make)(const std::string& lock);
        std::string cause;
    };
    const Case cases[] = {
        {"a directory",
         [](const std::string& lock) { mkdir(lock.c_str(), 0700); },
         "Is a directory"},
        {"a symbolic link",
         [](const std::string& lock) {
             ASSERT_EQ(symlink("/dev/null", lock.c_str()), 0);
         },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a spool without the last round's lock, and keep_while_down()
        // makes the place anew. It must come before the lock is replaced, as it creates the
        // directory the lock lies in.
        remove_tree(spool_);
        keep_while_down(0, 1);
        const std::string lock = place_ + "/.lock";
        ASSERT_EQ(unlink(lock.c_str()), 0);
        c.make(lock);
        const std::string cause =
            "the lock " + place_ + "/.lock cannot be taken: " + c.cause;
        // Without the lock the queue may not be touched, so the inform is refused with the cause
        // and not added behind the kept one.
        const ProcessResult down = sendtrap(1);
        EXPECT_EQ(down.err, refused_not_kept(cause));
        EXPECT_EQ(down.status, 1);
        const ProcessResult flushed = netmgt_spool({"flush", "noc"});
        EXPECT_EQ(flushed.err,
                  "netmgt-spool: noc: the spool cannot be used for " + where_ +
                      ": " + cause + "\n");
        EXPECT_EQ(flushed.status, 1);
        // With the receiver up the new inform goes out although the queue is out of reach, so seq
        // 2 is logged and seq 0 stays kept.
        ASSERT_TRUE(start_receiver()) << daemon_.log();
        const ProcessResult up = sendtrap(2);
        EXPECT_EQ(up.err, "");
        EXPECT_EQ(up.status, 0);
        EXPECT_EQ(logged_seqs(daemon_.log()), std::vector<int>{2});
        // The port must be closed again before the next round, whose keep_while_down() relies on
        // being refused.
        daemon_.stop();
        EXPECT_EQ(kept().size(), 1u) << "the first one waits for a usable lock";
    }
}

// A root-owned spool used by another user through a root-owned
// configuration: the lock cannot be opened, which is no wait either.
TEST_F(Spool, ALockAnotherUserOwnsIsSaidAtOnce) {
    ASSERT_EQ(geteuid(), 0u) << "becoming another user needs root";
    keep_while_down(0, 1);
    // The other user must be able to walk to the lock and read the configuration, so that the lock
    // itself is what stops it. 0755 gives others no write permission, which would be refused with
    // a different message.
    for (const std::string& path : {dir_, spool_, place_, config_}) {
        chmod(path.c_str(), path == config_ ? 0644 : 0755);
    }
    // 65534 is neither root nor the owner of the spool, and the supplementary groups are cleared
    // so that none of root's gives access.
    const ProcessResult r =
        run_process("/usr/bin/setpriv",
                    {"setpriv", "--reuid=65534", "--regid=65534",
                     "--clear-groups", SENDTRAP_PATH, "noc", "10.0.0.7", "100",
                     "spooled", "low", "seq", "-I", "1"},
                    spool_env(), 20000);
    // setpriv starts sendtrap by its path, so the expected text has the leading "sendtrap", 8
    // characters, cut off and the path put in its place.
    EXPECT_EQ(r.err, std::string(SENDTRAP_PATH) +
                         refused_not_kept("the lock " + place_ +
                                          "/.lock cannot be taken: "
                                          "Permission denied")
                             .substr(std::string("sendtrap").size()));
    EXPECT_EQ(r.status, 1);
}

// A receiver's directory that others may write is named, with why.
TEST_F(Spool, AReceiverDirectoryOthersMayWriteIsNamedWhenNotKept) {
    // The place exists only once an inform has been kept for it, so this must come before the
    // chmod.
    keep_while_down(0, 1);
    chmod(place_.c_str(), 0777);
    const ProcessResult r = sendtrap(1);
    // Unlike the spool directory itself, which is checked when sendtrap starts, a place is checked
    // when the inform is to be kept: the send has been tried and its own failure comes first in
    // the message.
    EXPECT_EQ(r.err,
              refused_not_kept("spool directory \"" + place_ +
                               "\" may be written by others than its owner: "
                               "chmod go-w"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(kept().size(), 1u);
}

// A community written in the destination's own text would have to be
// kept on disk to flush its informs later: they are not kept.
TEST_F(Spool, ADestinationWhoseTextHoldsItsCommunityIsNotKept) {
    // The block is for any destination, so the one given on the command line, which no block
    // names, still has a spool set.
    config_ = write_netmgt_config(
        dir_,
        "destination *\n    notify inform\n    timeout 0.2\n"
        "    retries 1\n    spool " +
            spool_ + "\n");
    const ProcessResult r =
        run_process(SENDTRAP_PATH,
                    {"sendtrap", "snmp://s3cret@" + where_, "10.0.0.7", "100",
                     "spooled", "low", "seq", "-I", "0"},
                    {"NETMGT_CONFIG=" + config_}, 20000);
    EXPECT_EQ(r.err, refused_not_kept(
                         "the destination's text holds its community; name it "
                         "in the configuration file to use the spool"));
    EXPECT_EQ(r.status, 1);
    // entries() gives an empty list for an empty spool and for one that was never created, so
    // either passes.
    EXPECT_EQ(entries(spool_), std::vector<std::string>{});
    const ProcessResult listed = netmgt_spool({"list"});
    EXPECT_EQ(listed.out.find("s3cret"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err.find("s3cret"), std::string::npos) << listed.err;
}

// What a receiver that answers refuses, and a kept file that holds no
// notification, are set aside with their reasons; the rest flow, and
// retry puts them back.
TEST_F(Spool, RefusedInformsAreSetAsideAndRetryPutsThemBack) {
    keep_while_down(0, 3);
    // Oldest of all, its checksum right but no bindings in it.
    const std::vector<uint8_t> not_bindings = {0x01, 0x02};
    // A record built by hand and encoded by the library gets a right checksum. It is therefore
    // whole and not damaged, and fails only when its bindings are read. Its bindings pointer
    // refers to not_bindings, which must live until the encoding is done.
    netmgt::SpoolRecord record{};
    record.made_ns = 1;
    const uint32_t arcs[] = {1, 3, 6, 1, 4, 1, 99999};
    netmgt::oid_append(&record.enterprise, arcs, 7);
    record.bindings = not_bindings.data();
    record.bindings_len = not_bindings.size();
    std::string file(netmgt::spool_record_size(record), '\0');
    netmgt::spool_record_encode(record,
                                reinterpret_cast<uint8_t*>(file.data()));
    // The first 20 digits are made_ns, here 1, so the name sorts ahead of the three kept above and
    // the delivery meets this file first.
    const std::string unsendable =
        "00000000000000000001-0000000000000000.inform";
    std::ofstream(place_ + "/" + unsendable) << file;

    const uint16_t port = static_cast<uint16_t>(std::stoi(port_));
    // The test changes this while the receiver's callback reads it, hence the atomic.
    std::atomic<bool> refuse_seq_1{true};
    Receiver picky(
        [&refuse_seq_1](Receiver* r, const Arrival& a, int) {
            if (a.message) {
                // An INTEGER 1 reads as "01". It is answered with error-status 5, and everything
                // else with 0, an acknowledgement.
                const bool refuse =
                    refuse_seq_1 && a.message->bindings.back().value == "01";
                r->send_to(a, response_to(*a.message, refuse ? 5 : 0));
            }
        },
        AF_INET, port);
    // One run works through the whole queue: the file without a notification and seq 1 are set
    // aside, while seq 0, 2 and its own 3 are acknowledged. A refusal does not stop the delivery
    // as silence does, so the run succeeds.
    const ProcessResult r = sendtrap(3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kept(), std::vector<std::string>{});
    // Here the refused inform is the run's own, so the run fails. It is set aside and not left
    // waiting, as another try would get the same answer.
    const ProcessResult again = sendtrap(1);
    EXPECT_EQ(
        again.err,
        "sendtrap: can't send trap : 14 " + where_ +
            " answered the inform with error-status 5 (genErr); set aside in " +
            spool_ + ", as its receiver refused it\n");
    EXPECT_EQ(again.status, 1);

    const ProcessResult listed = netmgt_spool({"list"});
    const std::vector<std::string> lines = split_lines(listed.out);
    // The four are the receiver's own line, the file without a notification, and seq 1 twice: from
    // the queue and from the run just above.
    ASSERT_EQ(lines.size(), 4u) << listed.out;
    EXPECT_EQ(lines[0], "noc " + where_ + ": nothing waiting");
    const std::string refused =
        "answered the inform with error-status 5 (genErr)";
    // made_ns is 1, one nanosecond after the epoch, which shows as 1970-01-01 00:00:00. That makes
    // this the oldest and the first one listed.
    EXPECT_NE(
        lines[1].find("set aside, made 1970-01-01 00:00:00 UTC: it holds no "
                      "notification that can be sent (" +
                      place_ + "/set-aside/" + unsendable + ")"),
        std::string::npos)
        << lines[1];
    for (const std::string& line : {lines[2], lines[3]}) {
        EXPECT_NE(line.find(": " + where_ + " " + refused + " (" + place_ +
                            "/set-aside/"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(netmgt_spool({"flush"}).status, 0) << "nothing set aside waits";

    const ProcessResult retried = netmgt_spool({"retry", "noc"});
    EXPECT_EQ(retried.out, "noc " + where_ + ": 3 put back in the queue\n");
    EXPECT_EQ(retried.status, 0);
    EXPECT_EQ(kept().size(), 3u);
    // Both steps come before the flush: seq 1 is now accepted, and the arrivals seen so far are
    // forgotten so that those counted below are the flush's own.
    refuse_seq_1 = false;
    picky.clear();
    const ProcessResult flushed = netmgt_spool({"flush"});
    EXPECT_EQ(flushed.status, 0) << flushed.err;
    std::vector<std::string> seqs;
    for (const Arrival& a : picky.arrivals()) {
        ASSERT_TRUE(a.message);
        seqs.push_back(a.message->bindings.back().value);
    }
    // Both copies of seq 1 went out. The third one put back holds no bindings to send, so the
    // receiver saw nothing of it.
    EXPECT_EQ(seqs, (std::vector<std::string>{"01", "01"}));
    // Only the one that holds no notification is set aside again.
    EXPECT_EQ(entries(place_ + "/set-aside"),
              (std::vector<std::string>{unsendable, unsendable + ".why"}));
}

// netmgt-spool checks the spool as the library does, shows what it read
// without letting it drive the terminal, and refuses names the
// configuration does not know.
TEST_F(Spool, TheToolTrustsNothingItReads) {
    // out is compared as a prefix in the first group, since the line goes on with a time that
    // differs from run to run, and as a whole in the second.
    struct Case {
        std::string what;
        Args args;
        std::string err;
        std::string out;
    };
    keep_while_down(0, 1);
    // The receiver file is replaced by one whose address holds ESC and BEL bytes: a terminal would
    // take them as "set the title" and "clear the screen". The tool has to print them as the
    // visible text \x1b and \x07.
    std::ofstream(place_ + "/receiver", std::ios::trunc)
        << "destination noc\naddress \x1b]0;pwned\a\x1b[2J\n";
    const std::vector<Case> shown_safely = {
        {"control bytes",
         {"list"},
         "",
         "noc \\x1b]0;pwned\\x07\\x1b[2J: 1 waiting since "},
    };
    for (const Case& c : shown_safely) {
        const ProcessResult r = netmgt_spool(c.args);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.what;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.what;
    }
    const std::string unnamed =
        "netmgt-spool: \"d\" is not a destination of " + config_ + "\n";
    const std::string loose =
        "netmgt-spool: spool directory \"" + spool_ +
        "\" may be written by others than its owner: chmod go-w\n";
    // The order matters: the first "loose" case opens the spool directory to all and nothing
    // closes it again, so cases that need a proper directory must stand before it.
    const std::vector<Case> refused = {
        {"list unnamed", {"list", "d"}, unnamed, ""},
        {"flush unnamed", {"flush", "d"}, unnamed, ""},
        {"retry unnamed", {"retry", "d"}, unnamed, ""},
        {"list loose", {"list"}, loose, ""},
        {"flush loose", {"flush"}, loose, ""},
        {"retry loose", {"retry"}, loose, ""},
    };
    for (const Case& c : refused) {
        if (c.err == loose) {
            chmod(spool_.c_str(), 0777);
        }
        const ProcessResult r = netmgt_spool(c.args);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        // All three commands refuse in the same way, with status 1 and nothing on standard output.
        EXPECT_EQ(r.status, 1) << c.what;
    }
}

// A record of whom a place is for that a kill left empty names the place
// as damaged until the next send writes it again, whole.
TEST_F(Spool, AnEmptyReceiverRecordIsNamedAndWrittenAgain) {
    keep_while_down(0, 2);
    // Opening with trunc and writing nothing leaves the file there with a length of 0.
    std::ofstream(place_ + "/receiver", std::ios::trunc);
    const std::string damaged =
        "netmgt-spool: " + place_ +
        " is damaged: its receiver file, which says whom it is for, "
        "is missing or empty; left alone\n";
    const ProcessResult listed = netmgt_spool({"list"});
    EXPECT_EQ(listed.err, damaged);
    // A damaged kept file leaves the status of list at 0, but here the tool cannot tell whom the
    // whole place is for, so it fails.
    EXPECT_EQ(listed.status, 1);
    const ProcessResult flushed = netmgt_spool({"flush"});
    EXPECT_EQ(flushed.err, damaged);
    EXPECT_EQ(flushed.status, 1) << "two still wait";
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    // sendtrap knows the receiver from its configuration, so it can write the record again and
    // then deliver seq 0 and 1 before its own 2.
    const ProcessResult r = sendtrap(2);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(logged_seqs(daemon_.log()), zero_to(3));
    EXPECT_EQ(read_file(place_ + "/receiver"),
              "destination noc\naddress " + where_ + "\n");
    EXPECT_EQ(entries(place_), (std::vector<std::string>{".lock", "receiver"}));
}

// Temporary files a killed process left are named, and removed once a
// minute old when the queue is next taken; a young one may be in use.
TEST_F(Spool, TemporaryFilesAKillLeftAreNamedAndRemovedWhenOld) {
    keep_while_down(0, 1);
    // The names end in ".inform" like kept ones; the dot in front is what keeps them out of the
    // queue.
    const std::string old_one = ".tmp-0000000000000001-left.inform";
    const std::string young = ".tmp-0000000000000002-young.inform";
    std::ofstream(place_ + "/" + old_one) << "half";
    std::ofstream(place_ + "/" + young) << "half";
    // Both the access and the modification time are set 120 s back, twice the minute after which a
    // leftover is removed. The other file was written just now and stays under it.
    const timespec two_minutes_ago[2] = {{time(nullptr) - 120, 0},
                                         {time(nullptr) - 120, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (place_ + "/" + old_one).c_str(),
                        two_minutes_ago, 0),
              0);
    const ProcessResult listed = netmgt_spool({"list"});
    const std::string tail =
        " is a temporary file: one being kept now, or left by a process killed "
        "while keeping "
        "it (removed when a minute old, as the queue is next delivered)\n";
    // Listing names both files, whatever their age, and removes neither.
    EXPECT_EQ(listed.err, "netmgt-spool: " + place_ + "/" + old_one + tail +
                              "netmgt-spool: " + place_ + "/" + young + tail);
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    EXPECT_EQ(sendtrap(1).status, 0);
    // The delivery removed the old file; the young one is still there, as its writer may be at
    // work.
    EXPECT_EQ(entries(place_),
              (std::vector<std::string>{".lock", young, "receiver"}));
}

// What is kept holds no secret; an SNMPv3 inform is encrypted afresh when
// it goes again, with the keys the configuration gives by then.
TEST_F(Spool, KeptInformsHoldNoSecretAndGoWithTheKeysOfTheirDelivery) {
    // Each call replaces config_ with a version 3 destination for the same address and spool, so
    // only the passphrases differ between the informs kept and their delivery.
    const auto v3 = [this](const std::string& auth, const std::string& priv) {
        config_ = write_netmgt_config(
            dir_, "destination noc\n    address " + where_ +
                      "\n    notify inform\n    timeout 0.2\n    retries 1\n"
                      "    version 3\n    user netops\n    auth SHA-256 " +
                      auth + "\n    priv AES " + priv + "\n    spool " +
                      spool_ + "\n");
    };
    v3("old-auth-passphrase", "old-priv-passphrase");
    keep_while_down(0, 2);
    // This second configuration has the same destination, address and spool, so its inform joins
    // the queue of the other two with a different kind of secret.
    config_ = dir_ + "/v2c.conf";
    std::ofstream(config_)
        << "destination noc\n    address " << where_
        << "\n    notify inform\n    community v2c-secret-community\n"
           "    spool "
        << spool_ << "\n";
    chmod(config_.c_str(), 0600);
    keep_while_down(2, 1);
    for (const std::string& name : kept()) {
        const std::string file = read_file(place_ + "/" + name);
        // The raw bytes of each file are searched, and the user's name may not be in them either.
        for (const char* secret : {"old-auth-passphrase", "old-priv-passphrase",
                                   "v2c-secret-community", "netops"}) {
            EXPECT_EQ(file.find(secret), std::string::npos)
                << secret << " in " << name;
        }
    }
    v3("new-auth-passphrase", "new-priv-passphrase");
    // The daemon knows only the new passphrases and no community. Had the old keys or the v2c
    // community been stored and used for delivery, seq 0 to 2 would be missing from the log.
    ASSERT_TRUE(
        daemon_.start("createUser netops SHA-256 new-auth-passphrase AES "
                      "new-priv-passphrase\nauthUser log netops priv\n",
                      {"-On", "-m", ""}, {"udp:" + where_}))
        << daemon_.log();
    const ProcessResult r = sendtrap(3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // All four arrive by version 3, including seq 2, which was made under version 2c: the
    // configuration at delivery decides how an inform goes out.
    EXPECT_EQ(logged_seqs(daemon_.log()), zero_to(4));
}

// A notification named by its OID (the manual's linkDown example, run as
// a process) is kept with it and goes out as it was made once the
// receiver is back.
TEST_F(Spool, AKeptLinkDownGoesOutWithItsOidAndBindings) {
    const ProcessResult sent =
        run_process(LINK_DOWN_EXAMPLE_PATH, {}, spool_env(), 20000);
    // Status 1 says that the example's inform was not acknowledged; the check that follows shows
    // that it was kept.
    EXPECT_EQ(sent.status, 1) << sent.err;
    ASSERT_EQ(kept().size(), 1u);
    ASSERT_TRUE(start_receiver()) << daemon_.log();
    // The next send carries the kept linkDown ahead of itself.
    const ProcessResult r = sendtrap(0);
    EXPECT_EQ(r.err, "");
    // This is 2^64 - 1, the largest Counter64, so a value cut to 32 bits or read as signed on its
    // way through the file would show. It also picks the line out of the log, as linkDown carries
    // no seq.
    const std::string counter = "Counter64: 18446744073709551615";
    ASSERT_TRUE(daemon_.wait_for(counter)) << daemon_.log();
    std::string line;
    for (const std::string& l : split_lines(daemon_.log())) {
        if (l.find(counter) != std::string::npos) {
            line = l;
        }
    }
    // The first binding is snmpTrapOID.0 with the OID of linkDown; the others are of interface 2,
    // in the order in which they were made.
    EXPECT_EQ(missing_in_order(
                  line, {".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.3",
                         ".1.3.6.1.2.1.2.2.1.1.2 = INTEGER: 2",
                         ".1.3.6.1.2.1.2.2.1.7.2 = INTEGER: 2",
                         ".1.3.6.1.2.1.2.2.1.8.2 = INTEGER: 2",
                         ".1.3.6.1.2.1.31.1.1.1.6.2 = " + counter}),
              "")
        << line;
    // Only the run's own inform has a seq, so the list is just 0.
    EXPECT_EQ(logged_seqs(daemon_.log()), zero_to(1));
    EXPECT_EQ(kept(), std::vector<std::string>{});
}

// ---- the kept file ----

netmgt::SpoolRecord sample(const std::vector<uint8_t>& bindings) {
    // The record points into the caller's vector and holds no copy of it, so that vector must
    // outlive the record. A temporary would leave the pointer dangling.
    netmgt::SpoolRecord r{};
    // Eight different bytes in rising order make a swapped or cut value easy to see in the encoded
    // file.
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
    const std::vector<uint8_t> bindings =
        bytes_of_hex("300a0603 2b0601 0203 010203");
    const netmgt::SpoolRecord r = sample(bindings);
    std::vector<uint8_t> file(netmgt::spool_record_size(r));
    netmgt::spool_record_encode(r, file.data());
    // The layout is fixed byte by byte, with numbers in big-endian order: uptime 173614 is
    // 0002a62e, arc 99999 is 0001869f and the 12 bytes of bindings are announced by 0000000c. The
    // expected bytes are written out because a round trip alone would pass if encoder and decoder
    // changed together, while files already on disk could no longer be read.
    EXPECT_EQ(
        hex_of(file),
        hex_of(bytes_of_hex("4e45544d47542d53504f4f4c0a"  // "NETMGT-SPOOL\n"
                            "01"                          // format
                            "0123456789abcdef"            // made, ns
                            "0002a62e"                    // uptime
                            "00000064"                    // agent
                            "01"
                            "0a000007"  // address
                            "07"
                            "00000001"
                            "00000003"
                            "00000006"
                            "00000001"
                            "00000004"
                            "00000001"
                            "0001869f"  // enterprise
                            "0000000c"
                            "300a06032b0601020301 0203"
                            "0513ef48")));  // CRC-32, by Python's zlib
    netmgt::SpoolRecord back{};
    ASSERT_EQ(netmgt::spool_record_check(file.data(), file.size(), &back),
              netmgt::RecordCheck::whole);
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
        // n runs from 0, the empty file, to one byte short of the whole.
        std::vector<uint8_t> cut(file.begin(), file.begin() + n);
        EXPECT_NE(netmgt::spool_record_check(cut.data(), cut.size(), &back),
                  netmgt::RecordCheck::whole)
            << n;
    }
    for (size_t i = 0; i < file.size(); i++) {
        std::vector<uint8_t> changed = file;
        // One bit is turned over in each byte in turn, the four of the checksum included.
        changed[i] ^= 0x20;
        EXPECT_NE(
            netmgt::spool_record_check(changed.data(), changed.size(), &back),
            netmgt::RecordCheck::whole)
            << i;
    }
    std::vector<uint8_t> longer = file;
    // The added byte is a zero, which must be refused like any other: the record has to end where
    // the file does.
    longer.push_back(0);
    EXPECT_NE(netmgt::spool_record_check(longer.data(), longer.size(), &back),
              netmgt::RecordCheck::whole);
}

TEST(SpoolRecord, WhatIsWrongWithAFileTellsDamagedFromNoNotification) {
    using netmgt::RecordCheck;
    struct Case {
        std::string what;
        std::string bindings_hex;
        size_t change_at;  // a byte changed there, the checksum made again; 0:
                           // none
        bool break_checksum;
        RecordCheck expected;
    };
    // The 13 bytes of the heading take indexes 0 to 12, so the format number stands at 13.
    const size_t format_byte = 13;
    // The rows draw the line between the two refusals. A file whose checksum is wrong is damaged;
    // one with a right checksum that cannot be sent, through its bindings or its format, is not a
    // notification. An empty list of bindings is still a whole record.
    const std::vector<Case> cases = {
        {"whole", "300a06032b0601020301 0203", 0, false, RecordCheck::whole},
        {"two bindings", "300506012b0500 300506012b0500", 0, false,
         RecordCheck::whole},
        {"no bindings at all", "", 0, false, RecordCheck::whole},
        {"bindings that are not BER", "0102", 0, false,
         RecordCheck::not_a_notification},
        {"a binding without a value", "300306012b", 0, false,
         RecordCheck::not_a_notification},
        {"a later format", "300506012b0500", format_byte, false,
         RecordCheck::not_a_notification},
        {"a changed byte", "300506012b0500", format_byte, true,
         RecordCheck::damaged},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bindings = bytes_of_hex(c.bindings_hex);
        const netmgt::SpoolRecord r = sample(bindings);
        std::vector<uint8_t> file(netmgt::spool_record_size(r));
        netmgt::spool_record_encode(r, file.data());
        if (c.change_at != 0) {
            // Format 1 becomes 3, which is neither of the two formats the library writes.
            file[c.change_at] ^= 0x02;
        }
        if (c.change_at != 0 && !c.break_checksum) {
            // The checksum made again over the changed file (CRC-32).
            uint32_t crc = 0xFFFFFFFFu;
            // The checksum covers all but the last four bytes, where it is stored itself. Adding 4
            // to i rather than taking it from the size avoids wrapping round on a short file.
            for (size_t i = 0; i + 4 < file.size(); i++) {
                crc ^= file[i];
                for (int k = 0; k < 8; k++) {
                    // The subtraction gives all ones when the lowest bit is set and zero
                    // otherwise, so the polynomial is applied only for a set bit, without a
                    // branch.
                    crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
                }
            }
            for (size_t k = 0; k < 4; k++) {
                // The inverted sum is stored with its highest byte first: k = 0 shifts by 24, k =
                // 3 by 0.
                file[file.size() - 4 + k] =
                    static_cast<uint8_t>(~crc >> (24 - 8 * k));
            }
        }
        netmgt::SpoolRecord back{};
        EXPECT_EQ(netmgt::spool_record_check(file.data(), file.size(), &back),
                  c.expected)
            << c.what;
    }
}

// A batch is all written, synced and renamed, or its first ones only:
// nothing half-written stays behind either way.
TEST(SpoolBatch, KeepsAllOrTheFirstOnesAndLeavesNoTemporaryFile) {
    const std::string dir = make_temp_dir();
    char text[512];
    // why writes into text, which is printed if opening the spool fails.
    netmgt::TextBuffer why(text);
    int base = -1;
    ASSERT_TRUE(
        netmgt::spool_open_base((dir + "/spool").c_str(), &base, &why).ok())
        << text;
    netmgt::SpoolQueue q{};
    // The queue is opened relative to the base descriptor, which has to stay open meanwhile. The
    // address is from the range kept for documentation; this test sends nothing to it.
    ASSERT_TRUE(
        netmgt::spool_open_queue(base, "noc", "noc", "192.0.2.9:162", &q).ok());
    const std::vector<uint8_t> bindings = bytes_of_hex("300506012b0500");
    std::vector<netmgt::SpoolKeeping> items(3);
    for (size_t i = 0; i < items.size(); i++) {
        // The three records share the one bindings vector, which outlives them. Their times 1000,
        // 1001 and 1002 make the start of each file's name predictable.
        items[i].record = sample(bindings);
        items[i].record.made_ns = 1000 + i;
    }
    // An item with a reason goes to the set-aside directory and its reason is written beside it;
    // one without joins the queue.
    items[1].set_aside_why = "refused";
    size_t kept = 0;
    EXPECT_TRUE(
        netmgt::spool_keep_batch(q, items.data(), items.size(), &kept).ok());
    // The count covers the whole batch, the item set aside included.
    EXPECT_EQ(kept, 3u);
    const std::string place = dir + "/spool/noc";
    std::vector<std::string> names = entries(place);
    ASSERT_EQ(names.size(), 4u);  // two kept, the set-aside directory, receiver
    EXPECT_EQ(names[0].substr(0, 20), "00000000000000001000");
    EXPECT_EQ(names[1].substr(0, 20), "00000000000000001002");
    EXPECT_EQ(names[2], "receiver");
    EXPECT_EQ(names[3], "set-aside");
    const std::vector<std::string> aside = entries(place + "/set-aside");
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_EQ(aside[0].substr(0, 20), "00000000000000001001");
    // The reason's file has the record's name with an ending added, so it sorts right after it.
    EXPECT_EQ(read_file(place + "/set-aside/" + aside[1]), "refused");

    // The set-aside directory made a file: the second cannot be set aside.
    remove_tree(place + "/set-aside");
    std::ofstream(place + "/set-aside") << "in the way";
    const netmgt::Problem p =
        netmgt::spool_keep_batch(q, items.data(), items.size(), &kept);
    // The first item is kept, the second fails because its directory is now a file, and the third
    // is not kept although nothing stood in its way: the count always stands for the first items
    // of the batch, so a caller knows which ones are left.
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(p.sys_errno, ENOTDIR);
    names = entries(place);
    // These are three records, the receiver file and the file in the way. The first item was kept
    // twice with the same time, yet under two names, as the part after the 20 digits differs.
    EXPECT_EQ(names.size(), 5u);  // one more kept
    for (const std::string& name : names) {
        EXPECT_NE(name.substr(0, 5), ".tmp-") << name;
    }
    // The queue was opened through base, so it is closed first.
    netmgt::spool_close_queue(&q);
    close(base);
    remove_tree(dir);
}

// A record with a notification OID is format 2, the OID after the
// bindings; one without stays format 1 (above), which older readers know.
TEST(SpoolRecord, ANotificationOidMakesFormat2) {
    const std::vector<uint8_t> bindings =
        bytes_of_hex("3008 06032b0601 020105");
    netmgt::SpoolRecord r = sample(bindings);
    // This flag makes the encoder write the OID at all and choose format 2.
    r.named = true;
    const uint32_t link_down[] = {1, 3, 6, 1, 6, 3, 1, 1, 5, 3};
    netmgt::oid_append(&r.oid, link_down, 10);
    std::vector<uint8_t> file(netmgt::spool_record_size(r));
    netmgt::spool_record_encode(r, file.data());
    const std::string head = "4e45544d47542d53504f4f4c0a02";
    // The comparison below counts from the end: 4 bytes of checksum, before them 41 of OID (one
    // for the count and 10 arcs of 4 bytes), and before those 14 of bindings (4 for the length and
    // 10 of content). The size is checked first so that the subtraction cannot reach in front of
    // the file.
    ASSERT_GT(file.size(), 4 + 41u);
    EXPECT_EQ(hex_of(file).substr(0, head.size()), head);
    // The bindings' length and bytes, then the OID's 10 arcs, then the CRC.
    EXPECT_EQ(
        hex_of(file.data() + file.size() - 4 - 41 - 14, 41 + 14),
        hex_of(bytes_of_hex("0000000a 300806032b0601020105 0a"
                            "00000001 00000003 00000006 00000001 00000006"
                            "00000003 00000001 00000001 00000005 00000003")));
    netmgt::SpoolRecord back{};
    ASSERT_EQ(netmgt::spool_record_check(file.data(), file.size(), &back),
              netmgt::RecordCheck::whole);
    EXPECT_TRUE(back.named);
    EXPECT_TRUE(netmgt::oid_equal(back.oid, link_down, 10));
    EXPECT_EQ(hex_of(back.bindings, back.bindings_len), hex_of(bindings));
    // One of these cuts ends just where the OID would begin; it must not pass as a record without
    // an OID.
    for (size_t n = 0; n < file.size(); n++) {
        EXPECT_NE(netmgt::spool_record_check(file.data(), n, &back),
                  netmgt::RecordCheck::whole)
            << n;
    }
}

}  // namespace
