#include "ContentSearch.h"

#include "document/Rtf.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"
#include "storage/PageRows.h"

#include <QHash>
#include <QSet>
#include <QTextDocument>

namespace qbk {

namespace {

// How much of a long line the context keeps: some text before the match, and the match
// with what follows up to the whole length.
constexpr qsizetype kContextBefore = 30;
constexpr qsizetype kContextLength = 100;
const QChar kEllipsis(0x2026);

// Characters that end a line of text: paragraph and line ends, and the edges of tables and
// their cells, which the document keeps as characters of their own.
bool EndsLine(QChar c)
{
    switch (c.unicode()) {
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
    case u'\n':
    case 0xFDD0:   // a frame (table, cell) begins
    case 0xFDD1:   // and ends
        return true;
    default:
        return false;
    }
}

// Moves a cut off the second half of a surrogate pair, towards the outside of the range.
qsizetype CutBefore(QStringView text, qsizetype at)
{
    return at > 0 && text[at].isLowSurrogate() ? at - 1 : at;
}

qsizetype CutAfter(QStringView text, qsizetype at)
{
    return at < text.size() && text[at].isLowSurrogate() ? at + 1 : at;
}

// The line around text[from, from + length), shortened to about kContextLength characters,
// pictures left out and tabs as spaces; offset receives where the match begins in it.
QString ContextLine(QStringView text, qsizetype from, qsizetype length, int* offset)
{
    qsizetype begin = from;
    while (begin > 0 && !EndsLine(text[begin - 1]))
        --begin;
    qsizetype end = from + length;
    while (end < text.size() && !EndsLine(text[end]))
        ++end;

    const bool cutFront = from - begin > kContextBefore;
    if (cutFront)
        begin = CutBefore(text, from - kContextBefore);
    const bool cutBack = end - begin > kContextLength && end > from + length;
    if (cutBack)
        end = CutAfter(text, std::max(from + length, begin + kContextLength));

    QString line;
    line.reserve(end - begin + 2);
    if (cutFront)
        line += kEllipsis;
    int matchAt = 0;
    for (qsizetype i = begin; i < end; ++i) {
        if (i == from)
            matchAt = int(line.size());
        const QChar c = text[i];
        if (c == QChar::ObjectReplacementCharacter)
            continue;
        line += c == u'\t' ? QChar(u' ') : c;
    }
    if (cutBack)
        line += kEllipsis;
    *offset = matchAt;
    return line;
}

} // namespace

ContentPattern::ContentPattern(const QString& text)
    : m_text(text)
    , m_matcher(text, Qt::CaseInsensitive)
{
}

qsizetype ContentPattern::IndexIn(QStringView text, qsizetype from) const
{
    if (m_text.isEmpty())
        return -1;
    return m_matcher.indexIn(text, from);
}

QString SearchableText(const QTextDocument& document)
{
    // The raw text is the document's own characters, one per cursor position.
    QString text = document.toRawText();
    text.replace(QChar::Nbsp, u' ');
    return text;
}

std::optional<TextMatch> FindInText(QStringView text, const ContentPattern& pattern)
{
    const qsizetype first = pattern.IndexIn(text);
    if (first < 0)
        return std::nullopt;
    TextMatch match;
    match.position = int(first);
    match.length = pattern.Length();
    for (qsizetype at = first; at >= 0; at = pattern.IndexIn(text, at + pattern.Length()))
        ++match.count;
    match.context = ContextLine(text, first, pattern.Length(), &match.contextOffset);
    return match;
}

std::optional<TextMatch> FindInDocument(const QByteArray& document, const ContentPattern& pattern)
{
    if (document.isEmpty() || pattern.IsEmpty())
        return std::nullopt;
    QTextDocument text;
    ReadRtfOrText(document, &text);
    return FindInText(SearchableText(text), pattern);
}

int SearchPages(Connection& connection, const QString& password, const QStringList& pages,
                const ContentPattern& pattern, const SearchReport& report)
{
    if (pattern.IsEmpty())
        return 0;
    // Where each page's document is, read once: the table has no index, so looking a page up
    // by its key alone would read the whole table for every page.
    const QHash<QString, qint64> rowOf = TextRowIds(connection);
    TextRowReader reader(connection);

    QSet<QString> seen;
    int searched = 0;
    for (int index = 0; index < pages.size(); ++index) {
        if (report.stop && report.stop(index))
            break;
        const QString& name = pages[index];
        if (seen.contains(name))
            continue;
        seen.insert(name);
        ++searched;
        const QString key = UnitKey(name);
        const auto found = rowOf.constFind(key);
        if (found == rowOf.cend())
            continue;
        std::optional<QByteArray> document = reader.Read(*found, key);
        if (!document) {
            // Stored anew since the rows were read (its row deleted, another one made).
            DataSet row(connection);
            row.OpenQuery(TextRowQuery(name));
            if (row.Eof())
                continue;
            document = row.AsBlob(QStringLiteral("TDATA"));
        }
        try {
            BlobDecode(*document, password, kMaxDocumentSize);
        } catch (const TruncatedDataError& damage) {
            *document = damage.partial();
        } catch (const DecompressionError& failure) {
            if (report.onUnreadable)
                report.onUnreadable(index, name, failure.message());
            continue;
        }
        if (const std::optional<TextMatch> match = FindInDocument(*document, pattern)) {
            if (report.onMatch)
                report.onMatch(ContentMatch{index, name, *match});
        }
    }
    return searched;
}

} // namespace qbk
