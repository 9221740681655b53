#include <gtest/gtest.h>

#include <string_view>

#include "zelkora/core/secret.h"

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

using zelkora::core::isValidUtf8;

// Well-formed byte sequences as the Unicode Standard's table 3-7 defines them.
TEST(Secret, Utf8ValidationFollowsTheWellFormedTable)
{
    const struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"h\xC3\xA9llo", true},      // U+00E9
        {"\xE2\x82\xAC", true},      // U+20AC
        {"\xF0\x9F\x94\x91", true},  // U+1F511
        {"\xEF\xBB\xBF", true},      // U+FEFF
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last
        {"\xED\x9F\xBF", true},      // U+D7FF, just below the surrogates
        {"\xE9", false},             // Latin-1 e acute
        {"r\xE9sum\xE9", false},     //
        {"\xC0\xAF", false},         // overlong "/"
        {"\xC1\xBF", false},         // overlong
        {"\xE0\x9F\xBF", false},     // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", false}, // overlong four-byte form
        {"\xED\xA0\x80", false},     // U+D800, a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false}, //
        {"\x80", false},             // a lone continuation byte
        {"\xC3", false},             // cut short
        {"\xE2\x82", false},         //
        {"\xE2\x28\xA1", false},     // a bad continuation
        {"\xF0\x9F\x94\x41", false}, //
        {"ok\xFF", false},           //
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

#ifdef __linux__
// Holding a password makes the process leave no core dump.
TEST(Secret, HoldingAPasswordKeepsTheProcessOutOfCoreDumps)
{
    const zelkora::core::SecretText password(u"pa55word");
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
}
#endif
