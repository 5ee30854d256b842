// tests/engine/option_rules_test.cpp
// One rule for each option value: the engine's parser and the terminal program's check of a
// conversion's options take and refuse the same values, and say the same words of those they
// refuse. Both are linked in: the engine's core and the program's option packing.
#include <string>
#include <vector>

#include <QCommandLineParser>
#include <QStringList>
#include <gtest/gtest.h>

#include "apps/doviv3/engine_options.h"
#include "engine/api/options.h"
#include "engine/player/player_state.h"

namespace {

// What the engine said of the option's value: its message without the program's name and
// the line's end, or "" when it took the value.
std::string engine_says(const std::string &option_word)
{
    std::string program = "doviv3", word = option_word, operand = "a";
    char *argv[] = {program.data(), word.data(), operand.data(), nullptr};
    player_state player;
    player_init(player);
    testing::internal::CaptureStderr();
    options_parse(player, 3, argv);
    std::string said = testing::internal::GetCapturedStderr();
    player_finish(player);
    const std::string prefix = program + ": ";
    if (said.rfind(prefix, 0) == 0)
        said.erase(0, prefix.size());
    if (!said.empty() && said.back() == '\n')
        said.pop_back();
    return said;
}

// What convert's check said of it: "" when it took the value.
std::string terminal_says(const std::string &option_word)
{
    QCommandLineParser parser;
    parser.addOptions(engine_option_declarations());
    EXPECT_TRUE(parser.parse({QStringLiteral("convert"), QString::fromStdString(option_word)}))
        << parser.errorText().toStdString();
    QStringList words;
    QString error;
    engine_options_pack(parser, false, words, error);
    return error.toStdString();
}

}   // namespace

TEST(OptionRules, EngineAndTerminalTakeAndRefuseTheSameValues)
{
    struct row {
        const char *name;
        const char *word;
        bool usable;
    };
    const row rows[] = {
        {"bit depth 8", "--bit-depth=8", true},
        {"bit depth 16", "--bit-depth=16", true},
        {"bit depth 20", "--bit-depth=20", true},
        {"bit depth 24", "--bit-depth=24", true},
        {"bit depth 32", "--bit-depth=32", true},
        {"bit depth 7", "--bit-depth=7", false},
        {"bit depth 12", "--bit-depth=12", false},
        {"bit depth 33", "--bit-depth=33", false},
        {"bit depth 0", "--bit-depth=0", false},
        {"bit depth with junk", "--bit-depth=16x", false},
        {"attenuate 6 dB", "--attenuate=-6", true},
        {"amplify too far", "--amplify=+30", false},
        {"decibels unreadable", "--attenuate=x", false},
        {"negative start", "--start=-1", true},
        {"start unreadable", "--start=1:xx", false},
        {"playing time 1:30", "--time=1:30", true},
        {"playing time 0", "--time=0", false},
        {"fade-in negative", "--fade-in=-2", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string engine = engine_says(r.word);
        const std::string terminal = terminal_says(r.word);
        EXPECT_EQ(engine.empty(), r.usable) << engine;
        EXPECT_EQ(terminal, engine);
    }
}
