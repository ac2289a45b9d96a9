/*
 * Tests the field cipher: FieldEncrypt turns text and a key into upper-case hex, and FieldDecrypt
 * turns the hex back into text. The tests pin known answers, tie the cipher length to eight-byte
 * blocks, show that only the first eight key bytes count, and check how odd trailing digits and
 * bad hex are handled.
 */
#include "storage/DESUnit.h"
#include "storage/Errors.h"

#include "TestSupport.h"

using namespace qbk;

// One pinned case: plain text, key, and the expected hex.
struct CipherCase {
    QString text;
    QString key;
    QString hex;
};

class FieldCipherKnownAnswer : public ::testing::TestWithParam<CipherCase> {};

TEST_P(FieldCipherKnownAnswer, EnciphersAndDecipheres)
{
    const auto& c = GetParam();
    EXPECT_EQ(FieldEncrypt(c.text, c.key), c.hex);
    EXPECT_EQ(FieldDecrypt(c.hex, c.key), c.text);
    // Lower-case hex is accepted as well.
    EXPECT_EQ(FieldDecrypt(c.hex.toLower(), c.key), c.text);
}

// Empty text gives empty hex.
INSTANTIATE_TEST_SUITE_P(Pinned, FieldCipherKnownAnswer,
    ::testing::Values(CipherCase{u"photo.jpg"_qs, u"abc"_qs, u"D981EA35CC7659B96822D38C5047FAC1"_qs},
                      CipherCase{u"附件名称.txt"_qs, u"密码"_qs, u"32F016196C1034686E4E35FDE5E51289"_qs},
                      CipherCase{u"12345678"_qs, u""_qs, u"62DD8E4A614E1AF9"_qs},
                      CipherCase{u""_qs, u"abc"_qs, u""_qs}));

TEST(FieldCipher, CipherTextLengthFollowsTheBlocks)
{
    // Each eight-byte block gives 16 hex digits, and a partial block still takes a whole one: 9
    // bytes give two blocks, or 32 digits, and 121 bytes give 16 blocks, or 256 digits.
    for (const auto& [bytes, digits] : {std::pair{8, 16}, {9, 32}, {120, 240}, {121, 256}}) {
        const QString hex = FieldEncrypt(QString(bytes, u'x'), u"k"_qs);
        EXPECT_EQ(hex.size(), digits) << bytes;
        EXPECT_EQ(hex, hex.toUpper());
    }
}

TEST(FieldCipher, OnlyTheFirstEightKeyBytesCount)
{
    const QString text = u"report.doc"_qs;
    EXPECT_EQ(FieldEncrypt(text, u"12345678"_qs), FieldEncrypt(text, u"12345678-and-more"_qs));
    // An empty key enciphers like eight NUL characters, so a short key behaves as if filled with
    // zeros.
    EXPECT_EQ(FieldEncrypt(text, u""_qs), FieldEncrypt(text, QString(8, QChar(0))));
    // Four Chinese characters fill the key.
    EXPECT_EQ(FieldEncrypt(text, u"四个汉字"_qs), FieldEncrypt(text, u"四个汉字五"_qs));
    // The eighth key byte still counts.
    EXPECT_NE(FieldEncrypt(text, u"1234567"_qs), FieldEncrypt(text, u"1234568"_qs));
}

TEST(FieldCipher, ZeroBytesInsideSurvive)
{
    // A NUL is accepted in the middle, though not as the last character.
    const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_EQ(FieldDecrypt(FieldEncrypt(text, u"k"_qs), u"k"_qs), text);
}

TEST(FieldCipher, UnreadTrailingDigitsAreIgnored)
{
    // Trailing characters that make no whole block are ignored, whether an odd single character or
    // a partial block.
    const QString hex = FieldEncrypt(u"12345678"_qs, u""_qs);
    EXPECT_EQ(FieldDecrypt(hex + u"Z"_qs, u""_qs), u"12345678"_qs);       // odd last character
    EXPECT_EQ(FieldDecrypt(hex + u"0A0B"_qs, u""_qs), u"12345678"_qs);    // part of a block
}

TEST(FieldCipher, Errors)
{
    EXPECT_EQ(ErrorMessageOf([] { FieldEncrypt(QStringLiteral("abc") + QChar(0), u"k"_qs); }),
              u"Error: the last char is NULL char."_qs);
    EXPECT_EQ(ErrorMessageOf([] { FieldDecrypt(u"62DD8E4A614E1AFG"_qs, u""_qs); }), u"Error: not a Hex String"_qs);
    // A bad pair in a trailing part that is dropped later is still read.
    EXPECT_EQ(ErrorMessageOf([] { FieldDecrypt(u"62DD8E4A614E1AF9XX"_qs, u""_qs); }), u"Error: not a Hex String"_qs);
    EXPECT_EQ(ErrorMessageOf([] { FieldDecrypt(u"汉字"_qs, u""_qs); }), u"Error: not a Hex String"_qs);
}

TEST(FieldCipher, WrongKeyGivesOtherTextNotAnError)
{
    // Deciphering under a wrong key gives different text and raises no error.
    const QString hex = FieldEncrypt(u"secret.txt"_qs, u"right"_qs);
    EXPECT_NE(FieldDecrypt(hex, u"wrong"_qs), u"secret.txt"_qs);
}
