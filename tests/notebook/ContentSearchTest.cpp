/*
 * Tests content search on text and on pages. FindInText returns the first match in a text, with
 * the count of all matches and the line that holds it; LocateMatch finds the match again after the
 * text changed; FindInDocument searches RTF or plain-text bytes and reports positions a
 * QTextDocument built from the same bytes can use. SearchPages goes through a notebook's pages in
 * tree order, reporting matches and unreadable pages through a SearchReport and asking before each
 * page whether to stop. The text and document cases are parameter tables; the page tests build
 * notebooks through the SearchNotebookTest fixture.
 */
#include "notebook/ContentSearch.h"

#include "SearchFixture.h"

#include "document/Rtf.h"
#include "storage/Engine.h"

#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>

using namespace qbk;

namespace {

struct TextCase {
    const char* name;
    QString text;
    QString pattern;
    // Counted in UTF-16 units from the start of the whole text, paragraph separators included.
    int position;        // -1: no match
    int count;
    // The line shown for the match, cut and cleaned; contextOffset is where the match starts
    // within it.
    QString context;
    int contextOffset;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class FindInTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FindInTextTest, FindsTheFirstMatchWithItsLine)
{
    const TextCase& c = GetParam();
    const std::optional<TextMatch> match = FindInText(c.text, ContentPattern(c.pattern));
    if (c.position < 0) {
        EXPECT_FALSE(match.has_value());
        return;
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->position, c.position);
    // The matched text is always as long as the pattern, since folding here keeps lengths.
    EXPECT_EQ(match->length, c.pattern.size());
    EXPECT_EQ(match->count, c.count);
    EXPECT_EQ(match->context, c.context);
    EXPECT_EQ(match->contextOffset, c.contextOffset);
}

// 50 characters before the match and 100 after, more than the context keeps on either side.
const QString kLongLine = QString(50, u'x') + u"needle"_qs + QString(100, u'y');

// Letters fold in both text and pattern; full-width letters do not match ASCII; a match never
// spans a U+2029 paragraph separator; "aa" in "aaaaa" counts 2 because a match starts after the
// previous one ends; an emoji counts as two units, so "😀 b" is found at 2.
INSTANTIATE_TEST_SUITE_P(Matching, FindInTextTest, ::testing::Values(
    TextCase{"AsciiLettersFold", u"the QUILLbrook notebook"_qs, u"quill"_qs, 4, 1, u"the QUILLbrook notebook"_qs, 4},
    TextCase{"PatternCaseFoldsToo", u"quillbrook"_qs, u"QuillBrook"_qs, 0, 1, u"quillbrook"_qs, 0},
    TextCase{"OtherLettersFold", u"Un été chaud"_qs, u"ÉTÉ"_qs, 3, 1, u"Un été chaud"_qs, 3},
    TextCase{"ChineseMatchesItself", u"这是我的笔记本"_qs, u"笔记"_qs, 4, 1, u"这是我的笔记本"_qs, 4},
    TextCase{"FullWidthLettersAreNotAscii", u"ＡＢＣ"_qs, u"abc"_qs, -1, 0, {}, 0},
    TextCase{"NoMatchAcrossParagraphs", u"ab\u2029cd"_qs, u"bc"_qs, -1, 0, {}, 0},
    TextCase{"EmptyPatternFindsNothing", u"anything"_qs, QString(), -1, 0, {}, 0},
    TextCase{"MatchesCountedWithoutOverlap", u"aaaaa"_qs, u"aa"_qs, 0, 2, u"aaaaa"_qs, 0},
    TextCase{"CountSpansParagraphs", u"Word one\u2029word two\u2029WORD"_qs, u"word"_qs, 0, 3, u"Word one"_qs, 0},
    TextCase{"SurrogatePairsMatch", u"a 😀 b"_qs, u"😀 b"_qs, 2, 1, u"a 😀 b"_qs, 2}));

// "first" plus its separator is 6 units, so "second" in the second paragraph is at 10 and at 4
// within "the second one"; positions count U+FFFC and U+FDD0 marks though the context drops them,
// hence 7 against 5 and 4 against 3.
INSTANTIATE_TEST_SUITE_P(Context, FindInTextTest, ::testing::Values(
    TextCase{"OnlyTheMatchingParagraph", u"first\u2029the second one\u2029third"_qs, u"second"_qs, 10, 1,
             u"the second one"_qs, 4},
    TextCase{"LineBreaksEndTheLine", u"above\u2028the line\u2028below"_qs, u"line"_qs, 10, 1, u"the line"_qs, 4},
    TextCase{"TableEdgesEndTheLine", u"\ufdd0\ufdd0cell text\u2029\ufdd1next"_qs, u"text"_qs, 7, 1, u"cell text"_qs, 5},
    TextCase{"PicturesLeftOutTabsAsSpaces", u"a\ufffcb\tneedle"_qs, u"needle"_qs, 4, 1, u"ab needle"_qs, 3},
    TextCase{"LongLineCutAroundTheMatch", kLongLine, u"needle"_qs, 50, 1,
             u"…"_qs + QString(30, u'x') + u"needle"_qs + QString(64, u'y') + u"…"_qs, 31},
    TextCase{"LongMatchKeptWhole", QString(10, u'z') + QString(200, u'q'), QString(150, u'q'), 10, 1,
             QString(10, u'z') + QString(150, u'q') + u"…"_qs, 10}));

// A page may change between the search and the choice of its match.
TEST(LocateMatchTest, KeepsThePlaceFoundWhileTheTextStillHoldsItThere)
{
    const ContentPattern pattern(u"key"_qs);
    // "KEY" starts at 9, the position asked for, so it is kept, though "key" at 2 comes first.
    EXPECT_EQ(LocateMatch(u"a key, a KEY"_qs, pattern, 9), 9);
    // Text typed before it moved the match: the first one is taken.
    EXPECT_EQ(LocateMatch(u"new text, a key"_qs, pattern, 2), 12);
    EXPECT_EQ(LocateMatch(u"ke"_qs, pattern, 0), -1);
    // A position past the end of the text finds nothing when the text holds no match.
    EXPECT_EQ(LocateMatch(u"no longer"_qs, pattern, 40), -1);
    // -1 asks for no particular place: the first match is returned.
    EXPECT_EQ(LocateMatch(u"key"_qs, pattern, -1), 0);
}

// The position found is the editor's: a cursor placed there selects the match.
struct DocumentCase {
    const char* name;
    QByteArray document;
    QString pattern;
    // Compared against what the editor shows, so characters such as a non-breaking space appear as
    // the document holds them.
    QString selected;    // the text a cursor over the match selects; empty: no match
};

void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.name; }

class FindInDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(FindInDocumentTest, PositionSelectsTheMatchInTheDocument)
{
    const DocumentCase& c = GetParam();
    const std::optional<TextMatch> match = FindInDocument(c.document, ContentPattern(c.pattern));
    if (c.selected.isEmpty()) {
        EXPECT_FALSE(match.has_value());
        return;
    }
    ASSERT_TRUE(match.has_value());
    QTextDocument shown;
    // Loads the bytes the way the editor does, so the cursor positions are the editor's.
    ReadRtfOrText(c.document, &shown);
    QTextCursor cursor(&shown);
    cursor.setPosition(match->position);
    // Selecting length units from position must give exactly the matched text in the editor's
    // document.
    cursor.setPosition(match->position + match->length, QTextCursor::KeepAnchor);
    EXPECT_EQ(cursor.selectedText(), c.selected);
}

// Formatting groups, escapes, code-page bytes, tables and pictures must not shift the position
// found; a space in the pattern matches a non-breaking space; bytes without an RTF header are read
// as plain text; font tables and picture data are not searched.
INSTANTIATE_TEST_SUITE_P(Documents, FindInDocumentTest, ::testing::Values(
    DocumentCase{"PlainParagraphs", R"({\rtf1\ansi first\par second Quillbrook\par})", u"QUILLBROOK"_qs, u"Quillbrook"_qs},
    DocumentCase{"AcrossFormattingGroups", R"({\rtf1\ansi a {\b Qu}{\i ill}brook})", u"quillbrook"_qs, u"Quillbrook"_qs},
    DocumentCase{"ChineseAsUnicodeEscapes", R"({\rtf1\ansi x\u31508?\u35760?y})", u"笔记"_qs, u"笔记"_qs},
    DocumentCase{"ChineseInTheCodePage", "{\\rtf1\\ansi\\ansicpg936 \\'b1\\'ca\\'bc\\'c7}", u"笔记"_qs, u"笔记"_qs},
    DocumentCase{"AfterATable",
                 R"({\rtf1 before\par\trowd\cellx1000\cellx2000\pard\intbl a\cell b\cell\row\pard after target\par})",
                 u"target"_qs, u"target"_qs},
    DocumentCase{"InsideATableCell",
                 R"({\rtf1 before\par\trowd\cellx1000\cellx2000\pard\intbl one\cell two target\cell\row\pard after\par})",
                 u"target"_qs, u"target"_qs},
    DocumentCase{"AfterAPicture", R"({\rtf1 a{\pict\wmetafile8\picw100\pich100 0100090000}b target})", u"target"_qs,
                 u"target"_qs},
    DocumentCase{"NonBreakingSpaceFoundByASpace", R"({\rtf1 one\~two})", u"one two"_qs, u"one\u00a0two"_qs},
    DocumentCase{"PlainTextDocument", "plain text, not RTF", u"NOT"_qs, u"not"_qs},
    DocumentCase{"GB18030PlainText", QByteArray("\xce\xd2\xb5\xc4\xb1\xca\xbc\xc7"), u"笔记"_qs, u"笔记"_qs},
    DocumentCase{"NotInTheMarkup", R"({\rtf1{\fonttbl{\f0 Arial;}}\f0 text})", u"Arial"_qs, QString()},
    DocumentCase{"NotInPictureData", R"({\rtf1 a{\pict\pngblip 0badc0de}b})", u"badc0de"_qs, QString()},
    DocumentCase{"EmptyDocument", QByteArray(), u"x"_qs, QString()}));

} // namespace

// --- searching the pages of a notebook ---

class SearchPagesTest : public SearchNotebookTest {
protected:
    // matches and unreadable collect what the report callbacks receive; searched is SearchPages'
    // return value.
    struct Found {
        QList<ContentMatch> matches;
        QStringList unreadable;
        int searched = 0;
    };

    Found Search(const QString& pattern, const std::function<bool(int)>& stop = {})
    {
        // The tree is loaded so pages are passed in tree order, each line's name once per line.
        TreeLines lines;
        m_book.LoadTree(lines);
        QStringList pages;
        for (const TreeLine& line : lines)
            pages << line.name;
        Found found;
        SearchReport report;
        report.onMatch = [&found](const ContentMatch& match) { found.matches << match; };
        // The message argument is dropped; only index and page are compared.
        report.onUnreadable = [&found](int index, const QString& page, const QString&) {
            found.unreadable << QStringLiteral("%1 %2").arg(index).arg(page);
        };
        report.stop = stop;
        // SearchPages reads the rows through the notebook's connection and decodes them with the
        // password.
        found.searched = SearchPages(m_book.connection(), Password(), pages, ContentPattern(pattern), report);
        return found;
    }

    // Formats each match as "index page" for a compact comparison.
    static QStringList Names(const QList<ContentMatch>& matches)
    {
        QStringList names;
        for (const ContentMatch& match : matches)
            names << QStringLiteral("%1 %2").arg(match.index).arg(match.page);
        return names;
    }
};

TEST_F(SearchPagesTest, ReportsMatchingPagesInTreeOrderWithTheirPlace)
{
    // The first number is the tree depth; the index reported counts lines regardless of depth. 丙
    // holds an empty document and 丁 plain text.
    MakePages({{0, u"甲"_qs, Rtf("nothing here")},
               {1, u"乙"_qs, Rtf("a word\\par and the WORD again")},
               {2, u"丙"_qs, {}},
               {0, u"丁"_qs, "plain word"},
               {1, u"戊"_qs, Rtf("other")}});
    const Found found = Search(u"Word"_qs);
    EXPECT_EQ(Names(found.matches), (QStringList{u"1 乙"_qs, u"3 丁"_qs}));
    // All five pages are searched, the empty one included.
    EXPECT_EQ(found.searched, 5);
    ASSERT_EQ(found.matches.size(), 2);
    EXPECT_EQ(found.matches[0].match.position, 2);
    // "word" and "WORD" in 乙 count as two matches; the context is only the first paragraph.
    EXPECT_EQ(found.matches[0].match.count, 2);
    EXPECT_EQ(found.matches[0].match.context, u"a word"_qs);
    EXPECT_EQ(found.matches[1].match.context, u"plain word"_qs);
    EXPECT_TRUE(found.unreadable.isEmpty());
}

TEST_F(SearchPagesTest, NothingFoundIsNoMatch)
{
    MakePages({{0, u"a"_qs, Rtf("text")}, {0, u"b"_qs, {}}});
    EXPECT_TRUE(Search(u"absent"_qs).matches.isEmpty());
    // An empty pattern matches nothing on any page.
    EXPECT_TRUE(Search(QString()).matches.isEmpty());
}

TEST_F(SearchPagesTest, AnUnreadablePageIsReportedAndTheSearchGoesOn)
{
    MakePages({{0, u"a"_qs, Rtf("key")}, {0, u"broken"_qs, Rtf("key")}, {0, u"c"_qs, Rtf("key")}});
    // Bytes that do not decode as this notebook's stream make the page unreadable.
    StoreRawDocument(u"broken"_qs, "not a stream of this notebook");
    const Found found = Search(u"key"_qs);
    EXPECT_EQ(Names(found.matches), (QStringList{u"0 a"_qs, u"2 c"_qs}));
    // The unreadable page is reported with its index and does not end the search.
    EXPECT_EQ(found.unreadable, QStringList{u"1 broken"_qs});
}

TEST_F(SearchPagesTest, ADocumentThatEndsEarlyIsSearchedAsFarAsItReads)
{
    // Letters that spell neither word, so the cut falls between the two.
    QByteArray filler(20000, Qt::Uninitialized);
    // A fixed seed gives the same filler on every run; letters a to j cannot spell either search
    // word.
    QRandomGenerator random(7);
    for (char& c : filler)
        c = char('a' + random.bounded(10));
    const QByteArray text = "{\\rtf1 early words\\par " + filler + " late words}";
    MakePages({{0, u"cut"_qs, text}});
    // Cut as a file damaged inside the blob holds it: the stream ends, permuted for its length.
    QByteArray stored = text;
    BlobEncode(stored, Password());
    PermuteForDecoding(stored, VisitedPositions(stored.size(), Password()));
    // Half of about 20000 bytes falls inside the filler, between "early" and "late".
    stored.truncate(stored.size() / 2);
    PermuteForEncoding(stored, VisitedPositions(stored.size(), Password()));
    StoreRawDocument(u"cut"_qs, stored);

    const Found early = Search(u"early"_qs);
    EXPECT_EQ(Names(early.matches), QStringList{u"0 cut"_qs});
    // A cut stream is searched as far as it reads and is not reported unreadable.
    EXPECT_TRUE(early.unreadable.isEmpty());
    EXPECT_TRUE(Search(u"late"_qs).matches.isEmpty());
}

TEST_F(SearchPagesTest, ANameTwiceInTheTreeIsSearchedAtItsFirstPlace)
{
    MakePages({{0, u"same"_qs, Rtf("key")}, {0, u"other"_qs, {}}, {0, u"same"_qs, Rtf("key")}});
    const Found found = Search(u"key"_qs);
    EXPECT_EQ(Names(found.matches), QStringList{u"0 same"_qs});
    // The repeated name counts once, so two pages are searched, not three.
    EXPECT_EQ(found.searched, 2);
}

TEST_F(SearchPagesTest, StopEndsTheSearchBeforeThePageItNames)
{
    MakePages({{0, u"a"_qs, Rtf("key")}, {0, u"b"_qs, Rtf("key")}, {0, u"c"_qs, Rtf("key")}});
    QList<int> asked;
    const Found found = Search(u"key"_qs, [&asked](int index) {
        asked << index;
        return index == 2;
    });
    EXPECT_EQ(Names(found.matches), (QStringList{u"0 a"_qs, u"1 b"_qs}));
    // stop is asked with each page's index before that page is read.
    EXPECT_EQ(asked, (QList<int>{0, 1, 2}));
    // Page c was never read, so two pages count as searched.
    EXPECT_EQ(found.searched, 2);
}

// The rows are mapped to pages once, at the start; a page stored anew in a row of its own
// while the search runs is still read from where it now is.
TEST_F(SearchPagesTest, APageStoredInANewRowMeanwhileIsFoundThere)
{
    MakePages({{0, u"a"_qs, Rtf("first")}, {0, u"b"_qs, Rtf("old text")}});
    // The callback runs before page 1 is read, so b moves to a new row between the start of the
    // search and its reading.
    const Found found = Search(u"new"_qs, [this](int index) {
        if (index == 1) {
            DataSet row(m_book.connection());
            row.OpenQuery(TextRowQuery(u"b"_qs));
            row.Delete();
            m_book.EnsurePageRow(u"b"_qs);
            m_book.SavePageDocument(u"b"_qs, Rtf("new text"));
        }
        return false;
    });
    EXPECT_EQ(Names(found.matches), QStringList{u"1 b"_qs});
}

// Older versions could leave a page two text rows; the page's document is in the first, as the
// editor shows it.
TEST_F(SearchPagesTest, OfTwoTextRowsOfAPageTheFirstIsSearched)
{
    MakePages({{0, u"p"_qs, Rtf("first row")}});
    QByteArray second = Rtf("second row");
    // Encoded with the password, like any stored document, so the extra row would decode if it
    // were read.
    BlobEncode(second, Password());
    DataSet extra(m_book.connection());
    extra.OpenTable(u"TEXTDATA"_qs);
    extra.Append();
    // The second row carries the same unit key as page p's own row.
    extra.SetText(u"UNIT"_qs, UnitKey(u"p"_qs));
    extra.SetBlob(u"TDATA"_qs, second);
    extra.Post();
    EXPECT_EQ(Search(u"first"_qs).matches.size(), 1);
    EXPECT_TRUE(Search(u"second"_qs).matches.isEmpty());
}

TEST_F(SearchPagesTest, APageWithoutARowHoldsNothing)
{
    MakePages({{0, u"a"_qs, Rtf("key")}});
    TreeLines lines{{0, u"a"_qs}, {0, u"rowless"_qs}};
    // The tree now names a page with no text row.
    m_book.SaveTree(lines);
    const Found found = Search(u"key"_qs);
    EXPECT_EQ(Names(found.matches), QStringList{u"0 a"_qs});
    // The rowless page still counts as searched, though it holds nothing to match.
    EXPECT_EQ(found.searched, 2);
}
