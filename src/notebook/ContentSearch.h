#pragma once

#include "storage/Engine.h"

#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QStringView>

#include <functional>
#include <optional>

class QTextDocument;

// Finding text inside page documents. A document is decoded and read into a text document in
// memory only, so the positions found are those of the editor showing the page.
namespace qbk {

// Plain text, compared with letter case folded: Unicode's simple case folding, which keeps
// every character's length, so "word" finds "Word", "WORD" and "ÉTÉ" finds "été". Nothing
// else is folded; Chinese text matches only itself.
class ContentPattern {
public:
    explicit ContentPattern(const QString& text);
    const QString& Text() const { return m_text; }
    bool IsEmpty() const { return m_text.isEmpty(); }
    int Length() const { return int(m_text.size()); }
    // The first match at or after from; -1 when there is none. An empty pattern matches
    // nothing.
    qsizetype IndexIn(QStringView text, qsizetype from = 0) const;

private:
    QString m_text;
    QStringMatcher m_matcher;
};

// Where a page's text holds the pattern.
struct TextMatch {
    int position = 0;       // where the first match begins, as a cursor position
    int length = 0;
    int count = 0;          // how often the text holds the pattern
    QString context;        // the line of the first match, shortened around it
    int contextOffset = 0;  // where the match begins in context
};

// One page whose document holds the pattern.
struct ContentMatch {
    int index = 0;          // the page's position in tree order
    QString page;
    TextMatch match;
};

// The document's characters by cursor position: one character per position, paragraph
// ends as U+2029, table edges and pictures as the markers the document keeps for them.
// Non-breaking spaces read as spaces, so that a typed space finds them.
QString SearchableText(const QTextDocument& document);

// The first match in a document's text (as SearchableText gives it); nothing when none.
// A match never crosses the end of a paragraph.
std::optional<TextMatch> FindInText(QStringView text, const ContentPattern& pattern);

// Where the pattern is in text now: at expected when it still matches there (the place a
// search found), else its first match; -1 when the text no longer holds it.
qsizetype LocateMatch(QStringView text, const ContentPattern& pattern, qsizetype expected);

// The first match in a stored page document (RTF, or plain text when it is not RTF).
std::optional<TextMatch> FindInDocument(const QByteArray& document, const ContentPattern& pattern);

// What a search over pages reports besides its matches.
struct SearchReport {
    std::function<void(const ContentMatch&)> onMatch;
    // A page whose document cannot be decoded at all: its position, name and the reason.
    // The search goes on. A document that ends early is searched as far as it reads.
    std::function<void(int index, const QString& page, const QString& reason)> onUnreadable;
    // Asked before the page at each position of the list; true ends the search there.
    std::function<bool(int index)> stop;
};

// Searches the documents of pages (names in tree order) on the connection, one short read
// per page, and reports each page that holds the pattern, in order; the documents are read
// into text on every core. When stop ends the search, the pages before are all reported. A name that occurs more
// than once is searched at its first place only; a page without a document holds nothing.
// Failures of the connection itself are thrown. Returns the number of pages searched.
int SearchPages(Connection& connection, const QString& password, const QStringList& pages,
                const ContentPattern& pattern, const SearchReport& report);

} // namespace qbk
