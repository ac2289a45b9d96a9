/*
 * Turns the 8-bit text inside RTF into Unicode, and gives the GB18030 bytes the writer needs. A
 * font's \fcharset goes through CodePageForCharset to a code page, and SymbolFontFor picks out
 * symbol fonts. TextDecoders::Decode then either maps symbol-font bytes one at a time through
 * SymbolCharacter, or hands the run to a QStringDecoder that DecoderFor creates once per code page
 * and keeps. LeadBytes tells a caller how many raw bytes a double-byte character takes, so that
 * the character is not cut apart. For writing, Gb18030Bytes reads the BMP from a table that
 * BmpTable builds once under std::call_once, and computes the supplementary planes.
 */
#include "document/RtfCodePages.h"

#include <QStringEncoder>

#include <array>
#include <mutex>

namespace qbk::rtf {

// Returns 0 for charset 2 (symbol), 1 (default) and any value not listed. Decode treats 0 as a
// code page it cannot decode, so such text falls back to Windows-1252.
int CodePageForCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;    // ANSI
    case 77: return 10000;  // Mac Roman
    case 78: return 10001;  // Mac Japanese
    case 79: return 10003;  // Mac Korean
    case 80: return 10008;  // Mac simplified Chinese
    case 81: return 10002;  // Mac traditional Chinese
    case 128: return 932;   // Shift-JIS
    case 129: return 949;   // Hangul
    case 130: return 1361;  // Johab
    case 134: return 936;   // GB2312 / GBK
    case 136: return 950;   // Big5
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 163: return 1258;  // Vietnamese
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 186: return 1257;  // Baltic
    case 204: return 1251;  // Cyrillic
    case 222: return 874;   // Thai
    case 238: return 1250;  // Eastern European
    case 254: return 437;   // PC 437
    case 255: return 850;   // OEM
    default: return 0;
    }
}

// Only charset 2 makes a symbol font. The name Symbol must match whole, ignoring case. Any name
// that begins with Wingdings, such as Wingdings 2, counts as Wingdings. Every other charset-2 font
// is Other, and all its bytes go to U+F000 + byte.
SymbolFont SymbolFontFor(int charset, const QString& fontName)
{
    if (charset != 2)
        return SymbolFont::None;
    if (fontName.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0)
        return SymbolFont::Symbol;
    if (fontName.startsWith(QLatin1String("Wingdings"), Qt::CaseInsensitive))
        return SymbolFont::Wingdings;
    return SymbolFont::Other;
}

namespace {

// Returns nullptr for a code page that is not listed, which leaves DecoderFor without a decoder.
// Both 936 and 54936 go to GB18030, a superset of GBK, while 20936 keeps to GB2312.
const char* EncodingName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 874: return "windows-874";
    case 932: return "windows-31j";
    case 936: return "GB18030";
    case 949: return "windows-949";
    case 950: return "windows-950";
    case 1200: return "UTF-16LE";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    case 10001: return "x-mac-japanese";
    case 10002: return "x-mac-trad-chinese";
    case 10003: return "x-mac-korean";
    case 10008: return "x-mac-simp-chinese";
    case 20936: return "GB2312";
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

// The Adobe Symbol encoding from 0x20 up; 0 marks an unused code.
constexpr std::array<char16_t, 224> kSymbol = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // 90
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, // E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,      // F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

// The default gives the same U+F000 + byte that SymbolCharacter gives other fonts, so byte 0x41
// becomes U+F041.
char16_t WingdingsChar(unsigned char byte)
{
    // The glyphs lists and ticks use; the rest stay private-use characters.
    switch (byte) {
    case 0x6C: return 0x25CF; // black circle
    case 0x6E: return 0x25A0; // black square
    case 0x71: return 0x2751; // shadowed square
    case 0x75: return 0x25C6; // black diamond
    case 0x76: return 0x2756; // diamond minus white X
    case 0x9F: return 0x2022; // bullet
    case 0xA7: return 0x25AA; // small black square
    case 0xD8: return 0x27A2; // arrowhead
    case 0xFB: return 0x2718; // heavy ballot X
    case 0xFC: return 0x2714; // heavy check mark
    default: return char16_t(0xF000 + byte);
    }
}

// Each byte becomes exactly one UTF-16 unit, so the result has size characters. Bytes below 0x20
// are control characters and are kept as themselves rather than looked up in the font's table.
QString DecodeSymbol(SymbolFont symbol, const char* data, qsizetype size)
{
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        out.append(QChar(byte < 0x20 ? char16_t(byte) : SymbolCharacter(symbol, byte)));
    }
    return out;
}

// 65536 entries of 5 bytes each, about 320 KiB, which BmpTable holds on the heap.
struct Gb18030Table
{
    // One entry per BMP code unit: up to 4 bytes and their count.
    std::array<std::array<unsigned char, 5>, 0x10000> entries{};
};

// std::call_once makes concurrent first calls wait for a single builder, after which all callers
// read the same table. The table is kept for the life of the program.
const Gb18030Table& BmpTable()
{
    static Gb18030Table* table = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        auto* t = new Gb18030Table;
        for (char32_t c = 0; c < 0x80; ++c)
            t->entries[c] = {static_cast<unsigned char>(c), 0, 0, 0, 1};
        // Encode the whole BMP in one go and cut the result by the GB18030
        // byte structure: 1 byte below 0x80, 4 when the second byte is a
        // digit, else 2.
        QString all;
        all.reserve(0x10000);
        // Surrogates are left out because the encoder cannot write a lone surrogate. The string
        // therefore holds every other code unit from 0x80 up, in order, and the walk below pairs
        // each of them with the next bytes of the output.
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c < 0xD800 || c > 0xDFFF)
                all.append(QChar(char16_t(c)));
        }
        // The encoder is stateless and the whole string is encoded in one call, so each
        // character's bytes follow the previous character's bytes with nothing in between.
        QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(all);
        qsizetype pos = 0;
        for (QChar ch : std::as_const(all)) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData()) + pos;
            const qsizetype left = bytes.size() - pos;
            int n = 1;
            // Traced: bytes 81 30 81 30 give n = 4 because 0x30 is a digit, and bytes A1 E8 give n
            // = 2. A byte below 0x80 gives 1.
            if (left >= 2 && b[0] >= 0x80)
                n = (b[1] >= 0x30 && b[1] <= 0x39) ? 4 : 2;
            // Keeps a short tail of output from being read past the end of bytes.
            if (n > left)
                n = int(left);
            auto& e = t->entries[ch.unicode()];
            for (int i = 0; i < n; ++i)
                e[i] = b[i];
            e[4] = static_cast<unsigned char>(n);
            pos += n;
        }
        // Lone surrogates have no bytes of their own: '?' stands in.
        for (char32_t c = 0xD800; c <= 0xDFFF; ++c)
            t->entries[c] = {'?', 0, 0, 0, 1};
        // The pointer is set only after every entry, surrogates included, has been filled.
        table = t;
    });
    return *table;
}

} // namespace

// Symbol fonts index kSymbol from 0x20, so byte 0x61 reads kSymbol[0x41]. A byte below 0x20, or a
// code marked 0 in the table, falls through to the private-use area. All bytes of Other fonts go
// there too.
char16_t SymbolCharacter(SymbolFont font, unsigned char byte)
{
    if (font == SymbolFont::Symbol && byte >= 0x20 && kSymbol[byte - 0x20])
        return kSymbol[byte - 0x20];
    if (font == SymbolFont::Wingdings)
        return WingdingsChar(byte);
    return char16_t(0xF000 + byte);
}

// Writes 1, 2 or 4 bytes to out and returns the count, so out must have room for 4. A code point
// above U+10FFFF gives a single '?'.
int Gb18030Bytes(char32_t codePoint, unsigned char out[4])
{
    if (codePoint < 0x80) {
        out[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    // Every BMP value, lone surrogates included, comes from the table, which holds '?' for
    // surrogates.
    if (codePoint < 0x10000) {
        const auto& e = BmpTable().entries[codePoint];
        for (int i = 0; i < e[4]; ++i)
            out[i] = e[i];
        return e[4];
    }
    if (codePoint > 0x10FFFF) {
        out[0] = '?';
        return 1;
    }
    // Supplementary planes: four bytes counting up from 90 30 81 30.
    unsigned idx = codePoint - 0x10000;
    // idx is a mixed-radix number with digits of 10, 126 and 10, counted from the last byte up.
    // U+10000 gives idx 0 and the bytes 90 30 81 30. U+1000A gives idx 10, so the last byte wraps
    // to 0x30 and the third byte steps to 0x82. The largest value, U+10FFFF, gives E3 32 9A 35, so
    // out[0] stays within a byte.
    out[3] = static_cast<unsigned char>(0x30 + idx % 10);
    idx /= 10;
    out[2] = static_cast<unsigned char>(0x81 + idx % 126);
    idx /= 126;
    out[1] = static_cast<unsigned char>(0x30 + idx % 10);
    idx /= 10;
    out[0] = static_cast<unsigned char>(0x90 + idx);
    return 4;
}

// Each table is built once, on the first call, as a function-local static. lead_ is set for every
// byte in the listed inclusive ranges. Only the GB18030 table allows four-byte characters, and
// code page 936 shares it, so GBK text is cut as GB18030 would cut it.
const LeadBytes* LeadBytes::For(int codePage)
{
    auto make = [](std::initializer_list<std::pair<int, int>> ranges, bool fourByte = false) {
        LeadBytes leads;
        for (const auto& [from, to] : ranges) {
            for (int b = from; b <= to; ++b)
                leads.lead_[size_t(b)] = true;
        }
        leads.fourByte_ = fourByte;
        return leads;
    };
    static const LeadBytes shiftJis = make({{0x81, 0x9F}, {0xE0, 0xFC}});
    static const LeadBytes gb18030 = make({{0x81, 0xFE}}, true);
    static const LeadBytes gb2312 = make({{0xA1, 0xF7}});
    static const LeadBytes wide = make({{0x81, 0xFE}});
    static const LeadBytes johab = make({{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}});
    switch (codePage) {
    case 932: return &shiftJis;
    case 936:
    case 54936: return &gb18030;
    case 20936: return &gb2312;
    case 949:
    case 950: return &wide;
    case 1361: return &johab;
    default: return nullptr;
    }
}

// Checks the cache first. A code page with no usable decoder is cached too, as a null entry, so
// later runs of that code page go straight to the fallback. The decoders are stateless, so a
// character left unfinished at the end of one run does not join the next run.
QStringDecoder* TextDecoders::DecoderFor(int codePage)
{
    auto it = decoders_.find(codePage);
    if (it != decoders_.end())
        return it->second.get();
    std::unique_ptr<QStringDecoder> decoder;
    if (const char* name = EncodingName(codePage)) {
        decoder = std::make_unique<QStringDecoder>(name, QStringConverter::Flag::Stateless);
        if (!decoder->isValid())
            decoder.reset();
    }
    // A second try, using the name windows-N, for code pages 1250 to 1258 when the first try gave
    // no valid decoder.
    if (!decoder && codePage >= 1250 && codePage <= 1258) {
        const QByteArray name = "windows-" + QByteArray::number(codePage);
        decoder = std::make_unique<QStringDecoder>(name.constData(), QStringConverter::Flag::Stateless);
        if (!decoder->isValid())
            decoder.reset();
    }
    // The pointer is taken before the move because decoder is empty afterwards. From here on the
    // map owns the decoder, and the pointer stays valid while this TextDecoders lives.
    auto* raw = decoder.get();
    decoders_.emplace(codePage, std::move(decoder));
    return raw;
}

// Symbol fonts skip the code page altogether. A run with no byte of 0x80 or above is read as
// Latin-1 without looking up a decoder. Any other run goes to the code page's decoder, then to
// Windows-1252, and to Latin-1 only if even that decoder is missing.
QString TextDecoders::Decode(int codePage, SymbolFont symbol, const char* data, qsizetype size)
{
    if (symbol != SymbolFont::None)
        return DecodeSymbol(symbol, data, size);
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(data, size);
    if (QStringDecoder* decoder = DecoderFor(codePage))
        return decoder->decode(QByteArrayView(data, size));
    // A code page we cannot decode: Windows-1252 is the least wrong guess.
    if (QStringDecoder* fallback = DecoderFor(1252))
        return fallback->decode(QByteArrayView(data, size));
    return QString::fromLatin1(data, size);
}

} // namespace qbk::rtf
