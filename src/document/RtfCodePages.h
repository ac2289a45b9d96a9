#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <memory>
#include <unordered_map>

namespace qbk::rtf {

// The Windows code page that a font's \fcharset stands for, or 0 when the
// charset names none (DEFAULT_CHARSET, SYMBOL_CHARSET, unknown values).
int CodePageForCharset(int charset);

// Fonts whose bytes are not text in any code page: the Symbol font has its own
// encoding, Wingdings and friends are pictures of glyphs.
enum class SymbolFont { None, Symbol, Wingdings, Other };
SymbolFont SymbolFontFor(int charset, const QString& fontName);

// The character a byte of a symbol font shows (U+F000 + byte where no
// Unicode character is known). Word writes such characters as \uN with N in
// U+F020..U+F0FF, the font's byte moved into the private use area.
char16_t SymbolCharacter(SymbolFont font, unsigned char byte);

// Decodes runs of 8-bit text. Keeps one decoder per code page; a run is
// decoded as a whole, so a double-byte character split over two \'hh
// escapes comes out as one character.
class TextDecoders
{
public:
    QString Decode(int codePage, SymbolFont symbol, const char* data, qsizetype size);

private:
    QStringDecoder* DecoderFor(int codePage);
    std::unordered_map<int, std::unique_ptr<QStringDecoder>> decoders_;
};

// Where the characters of a double-byte code page end in raw bytes. The byte after a lead
// byte belongs to the character, a backslash or a brace included (which is then no RTF
// syntax), as word processors read such text; GB18030 also has four-byte characters.
class LeadBytes
{
public:
    // The lead bytes of a double-byte code page (Shift-JIS, GBK and GB18030, GB2312, Hangul,
    // Johab, Big5), or nullptr for a code page of single bytes or of UTF-8.
    static const LeadBytes* For(int codePage);

    // The length in bytes (1, 2 or 4) of the character that starts at p, before end.
    int CharLength(const char* p, const char* end) const
    {
        const auto lead = static_cast<unsigned char>(*p);
        if (!lead_[lead] || end - p < 2)
            return 1;
        const auto second = static_cast<unsigned char>(p[1]);
        if (fourByte_ && second >= 0x30 && second <= 0x39 && end - p >= 4
            && static_cast<unsigned char>(p[2]) >= 0x81 && static_cast<unsigned char>(p[2]) <= 0xFE
            && static_cast<unsigned char>(p[3]) >= 0x30 && static_cast<unsigned char>(p[3]) <= 0x39)
            return 4;
        // Every code page's trail bytes start at 0x40; a lower byte stands on its own.
        return second >= 0x40 ? 2 : 1;
    }

private:
    std::array<bool, 256> lead_{};
    bool fourByte_ = false;
};

// The GB18030 bytes of a character (1, 2 or 4 of them), for the fallback
// bytes after \uN: the BMP comes from a table built on first use, the
// supplementary planes from the arithmetic GB18030 defines for them.
int Gb18030Bytes(char32_t codePoint, unsigned char out[4]);

} // namespace qbk::rtf
