// The console page's behaviour without widgets: Enter (trimming, the echo, the history), the history walk, Tab
// completion and the output's limit, over a free-standing debugger (the commands used need no machine).
#include "debugger/console_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct console_fixture : ::testing::Test {
    colecodebug* dbg = colecodebug_create();
    colecoconsole console;
    ~console_fixture() override { colecodebug_destroy(dbg); }
};

TEST_F(console_fixture, EnterTrimsEchoesAndKeepsHistory) {
    EXPECT_EQ(colecoconsole_enter(&console, dbg, " \t \n"), 0);
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(colecoconsole_enter(&console, dbg, "\t print 2 \r\n"), 1);
    EXPECT_EQ(console.output, "> print 2\n$0002  2  %0000000000000010\n");
    colecoconsole_enter(&console, dbg, "print 2");  // equals the newest entry: not added again
    colecoconsole_enter(&console, dbg, "print 3");
    ASSERT_EQ(console.history.size(), 2u);
    for (int i = 0; i < 70; ++i)
        colecoconsole_enter(&console, dbg, "print " + std::to_string(i));
    ASSERT_EQ(console.history.size(), 64u);
    EXPECT_EQ(console.history.front(), "print 6");
    colecoconsole_enter(&console, dbg, "print " + std::string(300, '1'));
    EXPECT_EQ(console.history.back().size(), 255u);
}

TEST_F(console_fixture, HistoryWalk) {
    EXPECT_EQ(colecoconsole_history_up(&console, "typed"), "typed");  // nothing to walk to
    for (const char* line : {"print 1", "print 2", "print 3"})
        colecoconsole_enter(&console, dbg, line);
    EXPECT_EQ(colecoconsole_history_down(&console, "typed"), "typed");
    EXPECT_EQ(colecoconsole_history_up(&console, ""), "print 3");
    EXPECT_EQ(colecoconsole_history_up(&console, ""), "print 2");
    EXPECT_EQ(colecoconsole_history_up(&console, ""), "print 1");
    EXPECT_EQ(colecoconsole_history_up(&console, ""), "print 1");  // stays on the oldest
    EXPECT_EQ(colecoconsole_history_down(&console, ""), "print 2");
    EXPECT_EQ(colecoconsole_history_down(&console, ""), "print 3");
    EXPECT_EQ(colecoconsole_history_down(&console, ""), "");
    colecoconsole_enter(&console, dbg, "print 4");
    EXPECT_EQ(colecoconsole_history_up(&console, ""), "print 4");  // Enter starts the walk again at the newest
}

TEST_F(console_fixture, TabCompletes) {
    struct tab_case {
        const char* line;
        const char* after;
        const char* listed;
    };
    const tab_case cases[] = {
        {"kor", "korvane ", ""},  // one candidate: replaced, a space added
        {"save v", "save vram ", ""},
        {"bp", "bp", "bpr\nbpw\nbpa\nbpin\nbpout\n"},  // several: listed, common prefix "bp"
        {"bpo", "bpout ", ""},
        {"print iy", "print iy", "iy\niyh\niyl\n"},
        {"print rand", "print RAND_GEN", "RAND_GEN\nRAND_GEN\n"},  // the prefix is longer than the word
        {"print RAND_GEN_x", "print RAND_GEN_x", ""},              // nothing: unchanged
    };
    for (const tab_case& c : cases) {
        console.output.clear();
        EXPECT_EQ(colecoconsole_complete(&console, dbg, c.line), c.after) << c.line;
        EXPECT_EQ(console.output, c.listed) << c.line;
    }
    // "c" is a register, "cf" and "cycles" names, "CALC_OFFSET" ... symbols: no common prefix, the word stays.
    console.output.clear();
    EXPECT_EQ(colecoconsole_complete(&console, dbg, "print c"), "print c");
    EXPECT_EQ(console.output.rfind("c\ncf\ncycles\n", 0), 0u) << console.output;
}

TEST_F(console_fixture, OutputKeepsItsLimitCuttingAtALineStart) {
    const std::string line = std::string(99, 'x') + "\n";
    for (int i = 0; i < 2700; ++i)
        colecoconsole_append(&console, line);  // 270,000 characters
    EXPECT_LE(console.output.size(), COLECOCONSOLE_OUTPUT_MAX_CHARS);
    EXPECT_GE(console.output.size(), COLECOCONSOLE_OUTPUT_KEEP_CHARS);
    EXPECT_EQ(console.output.size() % line.size(), 0u);  // whole lines only
}

}  // namespace
