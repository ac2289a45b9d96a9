/*
 * Pins the key and password derivations against fixed answers and checks that inputs differing
 * only in case or trailing space give different keys. Each case holds the derivation as a
 * function, so one parameterised test covers UnitKey, DbPassword and LegacyDbPassword.
 */
#include "storage/Derivations.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qbk;

// The label becomes the gtest case name; derive holds any of the three functions.
struct DerivationCase {
    const char* label;
    std::function<QString(const QString&)> derive;
    QString input;
    QString expected;
};

class DerivationKnownAnswer : public ::testing::TestWithParam<DerivationCase> {};

TEST_P(DerivationKnownAnswer, MatchesIndependentImplementation)
{
    const auto& c = GetParam();
    EXPECT_EQ(c.derive(c.input), c.expected);
}

// Known answers include an empty input and a non-Latin input for each derivation that has them.
INSTANTIATE_TEST_SUITE_P(Pinned, DerivationKnownAnswer,
    ::testing::Values(
        DerivationCase{"UnitKeyEmpty", UnitKey, u""_qs, u"4480CB9EF318352FC7827A9B5EE117B4"_qs},
        DerivationCase{"UnitKeyChinese", UnitKey, u"测试页面"_qs, u"5646722DA017CBF348CAEECB5971C348"_qs},
        DerivationCase{"DbPasswordEmpty", DbPassword, u""_qs, u"00ADF344567483994195"_qs},
        DerivationCase{"DbPasswordAbc", DbPassword, u"abc"_qs, u"E8EF03DCC8FB6B45F2CD"_qs},
        DerivationCase{"LegacyEmpty", LegacyDbPassword, u""_qs, u"01D22FB70D635C4039CD"_qs},
        DerivationCase{"LegacyAbc", LegacyDbPassword, u"abc"_qs, u"2B3CB99721AEBFE307CC"_qs}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Derivations, PageKeysAreExactOverTheName)
{
    EXPECT_EQ(UnitKey(u"Page"_qs), UnitKey(u"Page"_qs));
    // No case folding or trimming is applied to the name, so a changed letter case or a trailing
    // space gives a different key.
    EXPECT_NE(UnitKey(u"Page"_qs), UnitKey(u"page"_qs));
    EXPECT_NE(UnitKey(u"Page"_qs), UnitKey(u"Page "_qs));
    // The same input gives different passwords under the current and legacy derivations.
    EXPECT_NE(DbPassword(u"abc"_qs), LegacyDbPassword(u"abc"_qs));
}
