// What every test against a real snmptrapd starts from: the daemon is
// installed, the test has a directory of its own and a free UDP port on
// loopback; afterwards the directory goes and NETMGT_CONFIG is unset.
#ifndef TESTS_SUPPORT_SNMPTRAPD_FIXTURE_H
#define TESTS_SUPPORT_SNMPTRAPD_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/process.h"
#include "support/snmptrapd.h"

class SnmptrapdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(snmptrapd_missing(), "");
        dir_ = make_temp_dir();
        port_ = free_udp_port();
        ASSERT_NE(port_, "");
    }
    void TearDown() override {
        unsetenv("NETMGT_CONFIG");
        remove_tree(dir_);
    }

    std::string dir_;
    std::string port_;
};

#endif
