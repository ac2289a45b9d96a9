/*
 * Exercises PageTreeModel, which keeps a page tree as a flat list of (level, name) lines where
 * each page's descendants directly follow it at deeper levels. Each test builds its own model from
 * the shared kTree or from its own lines, and compares results through Shape, which turns the list
 * back into dotted names. Moves are checked in two steps: a Place* call decides whether a move is
 * allowed and returns an optional Placement, and only then does Move apply it. Lookups, name
 * rules, deletion order, new-page numbering and name search are checked against fixed expected
 * values.
 */
#include "notebook/PageTreeModel.h"

#include "TestSupport.h"

using namespace qbk;

namespace {

// The tree as "name" lines with one dot per level, for readable comparisons.
QStringList Shape(const PageTreeModel& tree)
{
    // Each level adds one leading dot, so {2, "A11"} becomes "..A11"; a wrong level or a wrong
    // order shows up as a different string.
    QStringList shape;
    for (const TreeLine& line : tree.Lines())
        shape << QString(line.level, u'.') + line.name;
    return shape;
}

// A
// .A1
// ..A11
// .A2
// B
// .B1
// C
const TreeLines kTree = {{0, u"A"_qs}, {1, u"A1"_qs}, {2, u"A11"_qs}, {1, u"A2"_qs},
                         {0, u"B"_qs}, {1, u"B1"_qs}, {0, u"C"_qs}};

} // namespace

TEST(PageTreeModel, NamesAndSubtrees)
{
    const PageTreeModel tree(kTree);
    EXPECT_EQ(tree.IndexOf(u"A2"_qs), 3);
    EXPECT_EQ(tree.IndexOf(u"a2"_qs), -1) << "letter case counts";
    EXPECT_TRUE(tree.IsNameTaken(u"B1"_qs));
    // SubtreeEnd is one past the last descendant: A at 0 owns A1, A11 and A2 (1 to 3), so the end
    // is 4, where B starts; C at 6 has no children and ends at 7, the list's size.
    EXPECT_EQ(tree.SubtreeEnd(0), 4);
    EXPECT_EQ(tree.SubtreeEnd(6), 7);
    EXPECT_EQ(tree.ParentOf(2), 1);
    // ParentOf walks back to the nearest shallower line: A2 (level 1, index 3) passes A11 and A1
    // and lands on A at 0; top-level B has none, so -1.
    EXPECT_EQ(tree.ParentOf(3), 0);
    EXPECT_EQ(tree.ParentOf(4), -1);
    EXPECT_EQ(tree.SubtreeNames(0), (QStringList{u"A"_qs, u"A1"_qs, u"A11"_qs, u"A2"_qs}));
    // Refused are empty names, a leading space or tab, and any line feed or carriage return; a
    // trailing space is still storable.
    for (const QString& bad : {u""_qs, u" lead"_qs, u"\tlead"_qs, u"two\nlines"_qs, u"cr\r"_qs})
        EXPECT_FALSE(PageTreeModel::IsStorableName(bad)) << bad.toStdString();
    EXPECT_TRUE(PageTreeModel::IsStorableName(u"trailing "_qs));
}

// NamesToDelete starts from the last selected page: with A (0) and A11 (2) selected, A11 comes
// first, then A's subtree in order, leaving out A11 as it is already listed.
TEST(PageTreeModel, DeletionNamesEachPageOnceFromTheLastSelected)
{
    const PageTreeModel tree(kTree);
    // A page selected with one of its own descendants: each name once.
    EXPECT_EQ(tree.NamesToDelete({0, 2}), (QStringList{u"A11"_qs, u"A"_qs, u"A1"_qs, u"A2"_qs}));
    PageTreeModel changed = tree;
    // Removing a name takes its whole subtree with it: A11 goes with A1 and B1 with B, which
    // leaves A, A2 and C.
    changed.RemoveNamed({u"A1"_qs, u"B"_qs});
    EXPECT_EQ(Shape(changed), (QStringList{u"A"_qs, u".A2"_qs, u"C"_qs}));
}

// NewPageName appends " (n)" to the given text with the smallest n no existing name takes: with
// (0) and (2) present it gives (1); a name that merely contains d + " (0)" inside other text still
// takes 0; with only (1) present, 0 is free.
TEST(PageTreeModel, NewPageNamesFillTheSmallestGap)
{
    const QString d = u"2009-3-5"_qs;
    struct Case {
        TreeLines tree;
        QString expected;
    };
    const Case cases[] = {
        {{}, d + u" (0)"_qs},
        {{{0, d + u" (0)"_qs}, {0, d + u" (2)"_qs}}, d + u" (1)"_qs},
        {{{0, u"x "_qs + d + u" (0) y"_qs}}, d + u" (1)"_qs},
        {{{0, d + u" (1)"_qs}}, d + u" (0)"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageTreeModel(c.tree).NewPageName(d), c.expected);
    // A name refused from outside is passed over too.
    EXPECT_EQ(PageTreeModel().NewPageName(d, [&](const QString& name) { return name == d + u" (0)"_qs; }),
              d + u" (1)"_qs);
}

TEST(PageTreeModel, AddingGoesToTheEndOfTheChildren)
{
    PageTreeModel tree(kTree);
    // AddPage returns the new line's index: under A it goes at SubtreeEnd(0) = 4, after A2, at
    // level 1; with parent -1 it goes at level 0 after everything, at index 8, since the first add
    // made the list 8 lines long.
    EXPECT_EQ(tree.AddPage(0, u"new"_qs), 4);
    EXPECT_EQ(tree.AddPage(-1, u"top"_qs), 8);
    EXPECT_EQ(Shape(tree), (QStringList{u"A"_qs, u".A1"_qs, u"..A11"_qs, u".A2"_qs, u".new"_qs, u"B"_qs, u".B1"_qs,
                                        u"C"_qs, u"top"_qs}));
    EXPECT_EQ(tree.IndexOf(u"top"_qs), 8);
}

// place computes the placement for page against the unchanged tree; expected is the Shape after
// Move.
struct MoveCase {
    const char* name;
    int page;
    std::function<std::optional<PageTreeModel::Placement>(const PageTreeModel&, int page)> place;
    QStringList expected;   // empty: the move is refused
    friend void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }
};

class PageMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(PageMoves, PlaceAndMove)
{
    const MoveCase& c = GetParam();
    PageTreeModel tree(kTree);
    // A refusal shows only as an empty optional, before anything changes; Move is called only with
    // a placement a Place* call produced.
    const auto placement = c.place(tree, c.page);
    if (c.expected.isEmpty()) {
        EXPECT_FALSE(placement.has_value());
        return;
    }
    ASSERT_TRUE(placement.has_value());
    tree.Move(c.page, *placement);
    EXPECT_EQ(Shape(tree), c.expected);
}

// BeforeAPageTakesItsLevel: B moved before A11 takes A11's level 2 and B1 follows at 3.
// AsLastChildOfItsOwnParent: A1 together with A11 moves after A2. PlaceAtEnd always yields a
// placement, so it is wrapped in an optional to fit place's type.
INSTANTIATE_TEST_SUITE_P(
    Rules, PageMoves,
    ::testing::Values(
        MoveCase{"UpPastThePreviousSibling", 4, [](const PageTreeModel& t, int p) { return t.PlaceUp(p); },
                 {u"B"_qs, u".B1"_qs, u"A"_qs, u".A1"_qs, u"..A11"_qs, u".A2"_qs, u"C"_qs}},
        MoveCase{"UpOnTheFirstChildIsRefused", 1, [](const PageTreeModel& t, int p) { return t.PlaceUp(p); }, {}},
        MoveCase{"DownExchangesWithTheNext", 4, [](const PageTreeModel& t, int p) { return t.PlaceDown(p); },
                 {u"A"_qs, u".A1"_qs, u"..A11"_qs, u".A2"_qs, u"C"_qs, u"B"_qs, u".B1"_qs}},
        MoveCase{"DownOnTheLastIsRefused", 6, [](const PageTreeModel& t, int p) { return t.PlaceDown(p); }, {}},
        MoveCase{"BeforeAPageTakesItsLevel", 4, [](const PageTreeModel& t, int p) { return t.PlaceBefore(p, 2); },
                 {u"A"_qs, u".A1"_qs, u"..B"_qs, u"...B1"_qs, u"..A11"_qs, u".A2"_qs, u"C"_qs}},
        MoveCase{"BeforeALaterSibling", 0, [](const PageTreeModel& t, int p) { return t.PlaceBefore(p, 6); },
                 {u"B"_qs, u".B1"_qs, u"A"_qs, u".A1"_qs, u"..A11"_qs, u".A2"_qs, u"C"_qs}},
        MoveCase{"AsLastChild", 4, [](const PageTreeModel& t, int p) { return t.PlaceAsLastChild(p, 0); },
                 {u"A"_qs, u".A1"_qs, u"..A11"_qs, u".A2"_qs, u".B"_qs, u"..B1"_qs, u"C"_qs}},
        MoveCase{"AsLastChildOfItsOwnParent", 1, [](const PageTreeModel& t, int p) { return t.PlaceAsLastChild(p, 0); },
                 {u"A"_qs, u".A2"_qs, u".A1"_qs, u"..A11"_qs, u"B"_qs, u".B1"_qs, u"C"_qs}},
        MoveCase{"IntoItsOwnSubtreeIsRefused", 0, [](const PageTreeModel& t, int p) { return t.PlaceAsLastChild(p, 2); }, {}},
        MoveCase{"OntoItselfIsRefused", 0, [](const PageTreeModel& t, int p) { return t.PlaceBefore(p, p); }, {}},
        MoveCase{"ToTheEndOfTheTopLevel", 1, [](const PageTreeModel& t, int p) { return std::optional(t.PlaceAtEnd(p)); },
                 {u"A"_qs, u".A2"_qs, u"B"_qs, u".B1"_qs, u"C"_qs, u"A1"_qs, u".A11"_qs}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// FindNext starts at the line beside from, never at from itself, and stops at the list's end
// without wrapping, so "start" at 0 is not found from 0. With the first flag clear it goes
// backwards, finding XABCX at 1 from 2. Empty text finds nothing, and only A-Z match across letter
// case, so "äbc" misses "ÄBC".
TEST(PageTreeModel, SearchMatchesNamesAsTheFindDialogSays)
{
    const PageTreeModel tree({{0, u"start"_qs}, {0, u"XABCX"_qs}, {0, u"abc"_qs}, {0, u"中文"_qs}, {0, u"ÄBC"_qs}});
    struct Case {
        PageSearch search;
        int from;
        int found;
    };
    const Case cases[] = {
        {{u"abc"_qs, true, false, false}, 0, 1},
        {{u"abc"_qs, true, true, false}, 0, 2},
        {{u"ABC"_qs, true, false, true}, 0, 2},
        {{u"中文"_qs, true, false, false}, 0, 3},
        {{u"äbc"_qs, true, false, true}, 0, -1},   // only A-Z fold
        {{QString(), true, false, false}, 0, -1},
        {{u"abc"_qs, false, false, false}, 2, 1},
        {{u"start"_qs, false, false, false}, 0, -1},   // no wrap-around
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.FindNext(c.from, c.search), c.found) << c.search.text.toStdString();
}
