/*
 * Checks that ToStored and FromStored map Chinese text to the expected GBK bytes and back, and
 * that characters GBK lacks survive a round trip.
 */
#include "storage/TextCodec.h"

#include <gtest/gtest.h>

using namespace qbk;

TEST(TextCodec, GbkCharactersGiveGbkBytes)
{
    EXPECT_EQ(ToStored(QStringLiteral("测试")), QByteArray("\xB2\xE2\xCA\xD4"));
    EXPECT_EQ(FromStored(QByteArray("\xB2\xE2\xCA\xD4")), QStringLiteral("测试"));
}

TEST(TextCodec, CharactersOutsideGbkSurviveTheRoundTrip)
{
    const QString text = QStringLiteral("emoji \U0001F600 and \u20AC and \u00E9");
    EXPECT_EQ(FromStored(ToStored(text)), text);
}
