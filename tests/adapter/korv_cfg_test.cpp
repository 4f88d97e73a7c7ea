// The configuration text of data block channel stream 1: which line gives the mapper, how the value ends, the
// 255-byte limit, aborted streams and texts that arrive in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapter/korv_cfg.h"

namespace {

// One configuration text, split into the pieces in which it is written, with the name the mapper
// lookup must return. The split matters because a key may be cut anywhere, as in "map", "per=me",
// "gacart\n".
struct cfg_case {
    const char* name;
    std::vector<std::string> pieces;
    int aborted;
    const char* mapper;  // null: none
};

// Longer than the 255 bytes kept. Cut to 250 characters plus a line end it fills 251 bytes, so
// only "mapp" of a following "mapper=sgc" fits and no key is found.
const std::string long_line(300, 'x');

const cfg_case cases[] = {
    {"plain line", {"mapper=megacart\n"}, 0, "megacart"},
    {"leading blanks and CR LF", {" \t\r\n  mapper=sgc\r\n"}, 0, "sgc"},
    {"value ends at a space", {"mapper=activision extra\n"}, 0, "activision"},
    {"value ends at the end of the text", {"name=game\nmapper=xin1"}, 0, "xin1"},
    {"first mapper line wins", {"mapper=megacart\nmapper=sgc\n"}, 0, "megacart"},
    {"key must open the line", {"xmapper=sgc\n# mapper=sgc\n"}, 0, nullptr},
    {"empty value", {"mapper=\nother=1\n"}, 0, nullptr},
    {"value cut to 23 characters", {"mapper=abcdefghijklmnopqrstuvwxyz\n"}, 0, "abcdefghijklmnopqrstuvw"},
    {"arrives in pieces", {"map", "per=me", "gacart\n"}, 0, "megacart"},
    {"aborted stream gives nothing", {"mapper=sgc\n"}, 1, nullptr},
    {"bytes past 255 are dropped", {long_line.substr(0, 250) + "\nmapper=sgc\n"}, 0, nullptr},
    {"no text", {}, 0, nullptr},
};

TEST(KorvCfg, FindsTheMapperLine) {
    for (const cfg_case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        korv_cfg cfg{};
        korv_cfg_open(&cfg);
        // A case without pieces makes no write call at all, so close follows open directly.
        for (const std::string& piece : test_case.pieces)
            korv_cfg_write(&cfg, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        // The lookup comes after the close because the abort flag, known only here, decides
        // whether the text yields a name.
        korv_cfg_close(&cfg, test_case.aborted);
        const char* mapper = korv_cfg_mapper(&cfg);
        if (test_case.mapper == nullptr) {
            // The streamed name is evaluated only when the check fails, and then it is not null.
            EXPECT_EQ(mapper, nullptr) << mapper;
        } else {
            ASSERT_NE(mapper, nullptr);
            EXPECT_STREQ(mapper, test_case.mapper);
        }
    }
}

// One write of 300 bytes must stop at 255, leaving text[255] for the terminator.
TEST(KorvCfg, KeepsAtMost255BytesTerminatedAndClears) {
    korv_cfg cfg{};
    korv_cfg_open(&cfg);
    korv_cfg_write(&cfg, reinterpret_cast<const uint8_t*>(long_line.data()), long_line.size());
    EXPECT_EQ(cfg.length, 255u);
    EXPECT_EQ(cfg.text[255], '\0');
    EXPECT_EQ(std::strlen(cfg.text), 255u);

    korv_cfg_clear(&cfg);
    EXPECT_EQ(cfg.length, 0u);
    EXPECT_EQ(cfg.text[0], '\0');
    const std::string line = "mapper=sgc";
    // Writing resumes after the clear without another open. Only the new line may be found, and it
    // has no line end, so the value runs to the end of the text.
    korv_cfg_write(&cfg, reinterpret_cast<const uint8_t*>(line.data()), line.size());
    korv_cfg_close(&cfg, 0);
    ASSERT_NE(korv_cfg_mapper(&cfg), nullptr);
    EXPECT_STREQ(korv_cfg_mapper(&cfg), "sgc");
    // A second close of an aborted stream forgets the earlier value.
    korv_cfg_close(&cfg, 1);
    EXPECT_EQ(korv_cfg_mapper(&cfg), nullptr);
}

}  // namespace
