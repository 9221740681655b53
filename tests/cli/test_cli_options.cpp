// The option syntax every command shares: the spellings people type parse
// alike, and what cannot be understood is one clear usage error. No POSIX
// here: the Windows build runs these against MinGW's getopt_long too.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "options.h"

namespace {

using zelkora::cli::OptionDef;
using zelkora::cli::ParsedArgs;
using Words = std::vector<std::string>;

// The shapes of encrypt's and hash-file's options: short and long, with and
// without a value, a repeatable one, long names that share a beginning.
constexpr OptionDef kDefs[] = {
    {"cipher", 'c', true},        {"hash", 'H', true, true}, {"output-dir", 'o', true},
    {"overwrite", 'f', false},    {"recursive", 'r', false}, {"password-file", 0, true},
    {"password-stdin", 0, false}, {"jobs", 0, true},         {"suffix", 0, true},
};

// The options by name (the values of one option in the order given), then
// the operands in their order.
std::string parsed(const Words& args)
{
    std::string error;
    auto p = zelkora::cli::parseArgs(args, kDefs, error);
    if (!p)
        return "error: " + error;
    std::stable_sort(p->options.begin(), p->options.end(),
                     [](const auto& a, const auto& b) { return a.longName < b.longName; });
    std::string shown = p->help ? "help;" : "";
    for (const auto& o : p->options)
        shown += "--" + std::string(o.longName) + "[" + o.value + "] ";
    shown += "|";
    for (const auto& operand : p->operands)
        shown += " <" + operand + ">";
    return shown;
}

TEST(CliOptions, SpellingsThatParseAlike)
{
    const std::vector<std::vector<Words>> alike = {
        {{"-r", "-H", "md5", "dir"},
         {"-rH", "md5", "dir"},
         {"-rHmd5", "dir"},
         {"dir", "-rH", "md5"},
         {"--recursive", "--hash", "md5", "dir"},
         {"--recursive", "--hash=md5", "dir"},
         {"--rec", "--ha", "md5", "dir"},
         {"--r", "--has=md5", "dir"}},
        {{"-o", "out", "-f", "a", "b"},
         {"-fo", "out", "a", "b"},
         {"-foout", "a", "b"},
         {"a", "-f", "b", "--output-dir=out"},
         {"--out", "out", "--ov", "a", "b"},
         {"--output-dir", "out", "--overwrite", "a", "--", "b"}},
        // "--" ends the options: what follows is a file, whatever it looks like.
        {{"-f", "--", "-r", "--hash", "--"}, {"--overwrite", "--", "-r", "--hash", "--"}},
        // "-" is an operand (standard input); a value may begin with "-" or be empty.
        {{"-", "-f"}, {"-f", "-"}},
        {{"--suffix", "-x", "--jobs="}, {"--suffix=-x", "--jobs", ""}, {"--suf", "-x", "--j="}},
        {{"--password-stdin", "--password-file", "pw"}, {"--password-s", "--password-f=pw"}},
        {{"-H", "md5", "-H", "sha1"}, {"-Hmd5", "--hash=sha1"}}, // a repeatable option keeps each value
    };
    for (const auto& group : alike) {
        const std::string first = parsed(group.front());
        EXPECT_EQ(first.find("error"), std::string::npos) << first;
        for (const Words& spelling : group)
            EXPECT_EQ(parsed(spelling), first) << ::testing::PrintToString(spelling);
    }
    EXPECT_EQ(parsed({"-rHmd5", "dir"}), "--hash[md5] --recursive[] | <dir>");
    EXPECT_EQ(parsed({"-f", "--", "-r", "--hash", "--"}), "--overwrite[] | <-r> <--hash> <-->");
}

TEST(CliOptions, WhatCannotBeUnderstoodIsOneClearError)
{
    const std::pair<Words, std::string> cases[] = {
        {{"--he", "x"}, "help;| <x>"}, // an abbreviation of --help
        {{"--h", "x"}, "error: option '--h' is ambiguous (could be --hash or --help)"},
        {{"--o", "x"}, "error: option '--o' is ambiguous (could be --output-dir or --overwrite)"},
        {{"--pass=x"}, "error: option '--pass' is ambiguous (could be --password-file or --password-stdin)"},
        {{"--frobnicate=1", "f"}, "error: unknown option '--frobnicate'"},
        {{"-x", "f"}, "error: unknown option '-x'"},
        {{"-rfx", "f"}, "error: unknown option '-x'"},
        {{"f", "-H"}, "error: option '-H' needs a value"},
        {{"-rH"}, "error: option '-H' needs a value"},
        {{"--hash"}, "error: option '--hash' needs a value"},
        {{"--ha"}, "error: option '--hash' needs a value"},
        {{"--rec=yes"}, "error: option '--recursive' takes no value"},
        {{"-c", "aes", "--ci", "des"}, "error: option '--cipher' given more than once"},
        {{"-c", "aes", "-cdes"}, "error: option '-c' given more than once"},
        {{"--=x"}, "error: unknown option '--'"},
        {{"--bogus", "-x", "--help"}, "help;|"}, // --help wins over the mistakes
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(parsed(args), expected) << ::testing::PrintToString(args);
}

// The commands take these spellings from the one parser: the program's own
// options too, and a usage error names the option as it was meant.
TEST(CliOptions, CommandsAndTheProgramUseTheParser)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("tree/sub"));
    for (const char* name : {"tree/a", "tree/sub/b"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    auto run = [](const Words& args) {
        std::istringstream in;
        std::ostringstream out, err;
        const int status = zelkora::cli::run(args, in, out, err);
        return std::to_string(status) + ":" + out.str() + err.str();
    };
    const std::string tree = dir.filePath("tree").toStdString();
    const std::string expected = run({"hash-file", "-r", "-H", "md5", tree});
    EXPECT_EQ(expected.rfind("0:", 0), 0u) << expected;
    EXPECT_NE(expected.find("/tree/sub/b\n"), std::string::npos) << expected;
    for (const Words& args : {Words{"hash-file", "-rH", "md5", tree}, Words{"hash-file", tree, "-rHmd5"},
                              Words{"hash-file", "--rec", "--ha=md5", tree}})
        EXPECT_EQ(run(args), expected) << ::testing::PrintToString(args);
    EXPECT_EQ(run({"hash-file", "--h", "md5", tree}),
              "2:zelkora-cli: option '--h' is ambiguous (could be --hash or --help) (see 'zelkora-cli hash-file "
              "--help')\n");
    EXPECT_EQ(run({"--vers"}).rfind("0:zelkora-cli ", 0), 0u);
    EXPECT_EQ(run({"--he"}).rfind("0:Usage: zelkora-cli", 0), 0u);
    EXPECT_EQ(run({"--bogus", "list"}), "2:zelkora-cli: unknown option '--bogus' (see 'zelkora-cli --help')\n");
    EXPECT_EQ(run({"-h", "--bogus"}).rfind("0:Usage: zelkora-cli", 0), 0u);
    // The command's own words are its own: "list --help" is list's help, not the program's.
    EXPECT_EQ(run({"list", "--help"}).rfind("0:Usage: zelkora-cli list", 0), 0u);
}

} // namespace
