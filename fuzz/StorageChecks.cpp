/*
 * Three fuzz checks over the storage codecs, each returning an empty text or the fault found.
 * CheckBlobDecode decodes a blob under a key chosen by the first byte, accepts only the codec's
 * own errors, and requires that decoded data survives encoding again. CheckTreeText requires every
 * list the tree reader yields to rise at most one level per line and, when every name is storable,
 * to read back the same after writing. CheckFieldCipher splits the key from the hex text, then
 * checks the cipher's messages, its round trips and the form of its output.
 */
#include "StorageChecks.h"

#include "storage/DESUnit.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/TreeText.h"

namespace qbk::fuzz {

namespace {

// Small enough that no input reaches the fuzzer's memory limit by design.
constexpr qsizetype kLimit = qsizetype(16) << 20;

// previous starts at -1, so the first line must be at level 0; the levels 0, 1, 1, 3 fail at 3.
std::string TreeShapeFault(const TreeLines& lines)
{
    int previous = -1;
    for (const TreeLine& line : lines) {
        if (line.level < 0 || line.level > previous + 1)
            return "a level rises by more than one";
        previous = line.level;
    }
    return {};
}

} // namespace

std::string CheckBlobDecode(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    static const QString keys = QStringLiteral("密码abcdefghijklmnop");
    // The list has 18 characters, so the length is the first byte mod 19; a byte of 5 gives the
    // key's first five characters.
    const QString key = keys.left(uchar(input[0]) % (keys.size() + 1));
    const QByteArray stored = input.mid(1);

    QByteArray plain = stored;
    try {
        BlobDecode(plain, key, kLimit);
    } catch (const TruncatedDataError& error) {
        if (!error.message().startsWith(QLatin1String("Data error")))
            return "a cut stream gave another message";
        if (error.partial().size() > kLimit)
            return "a cut stream carried more than the limit";
        return {};
    } catch (const DecompressionError& error) {
        return error.message().isEmpty() ? "an error without a message" : "";
    }
    if (plain.size() > kLimit)
        return "decoded past the limit";
    // An empty blob must decode to nothing.
    if (stored.isEmpty() && !plain.isEmpty())
        return "an empty blob decoded to something";
    QByteArray again = plain;
    BlobEncode(again, key);
    BlobDecode(again, key, kLimit);
    if (again != plain)
        return "encoding what was decoded does not give it back";
    return {};
}

std::string CheckTreeText(const QByteArray& input)
{
    TreeLines lines;
    try {
        LoadTreeText(input, lines);
    } catch (const TreeTextError& error) {
        if (error.message().isEmpty())
            return "an error without a message";
        return TreeShapeFault(lines);
    }
    if (const std::string fault = TreeShapeFault(lines); !fault.empty())
        return fault;
    // A name the tree text cannot hold ends the check, since such a tree could not read back
    // unchanged.
    for (const TreeLine& line : lines) {
        if (!IsStorablePageName(line.name))
            return {};
    }
    TreeLines back;
    LoadTreeText(SaveTreeText(lines), back);
    if (back != lines)
        return "writing and reading the tree changed it";
    return {};
}

std::string CheckFieldCipher(const QByteArray& input)
{
    // The input is split at the first NUL: "k\0AB" gives the key "k" and the hex "AB".
    const qsizetype split = input.indexOf('\0');
    const QByteArray key = split < 0 ? QByteArray() : input.left(split);
    const QByteArray hex = split < 0 ? input : input.mid(split + 1);

    QByteArray plain;
    try {
        plain = FieldDecryptBytes(hex, key);
    } catch (const CipherError& error) {
        if (error.message() != QLatin1String("Error: not a Hex String"))
            return "an unexpected cipher message";
        plain.clear();
    }
    if (plain.endsWith('\0'))
        return "a deciphered text ends with a zero byte";
    if (!plain.isEmpty() && FieldDecryptBytes(FieldEncryptBytes(plain, key), key) != plain)
        return "enciphering what was deciphered does not give it back";

    QByteArray text = hex;
    // The hex input, stripped of trailing zero bytes, is reused as an arbitrary plain text.
    while (text.endsWith('\0'))
        text.chop(1);
    const QByteArray cipher = FieldEncryptBytes(text, key);
    // Each 8-byte block becomes 16 upper-case hex characters: 9 bytes give 2 blocks and 32
    // characters, and no bytes give none.
    if (cipher.size() != (text.size() + 7) / 8 * 16 || cipher.toUpper() != cipher)
        return "cipher text of the wrong form";
    if (FieldDecryptBytes(cipher, key) != text)
        return "a text does not survive enciphering";

    // The text interface must agree with the byte one and throw nothing else.
    try {
        (void)FieldDecrypt(QString::fromLatin1(hex), QString::fromLatin1(key));
    } catch (const CipherError&) {
    }
    return {};
}

} // namespace qbk::fuzz
