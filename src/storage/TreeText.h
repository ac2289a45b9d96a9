#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qbk {

// One page of the tree in tree order (a node, its descendants, then its next sibling),
// with its depth: 0 for a top-level page. Consecutive lines never rise by more than one
// level, so the list describes exactly one tree.
struct TreeLine {
    int level = 0;
    QString name;
    friend bool operator==(const TreeLine&, const TreeLine&) = default;
};
using TreeLines = QList<TreeLine>;

// The stored tree text: per page, one TAB per level, the name's stored bytes, CR LF.
// An empty tree gives zero bytes.
QByteArray SaveTreeText(const TreeLines& lines);

// Replaces lines by the tree that the text describes. Leading TABs and SPACEs count one
// level each; a NUL ends the text. A level that rises by more than one throws
// TreeTextError; the lines placed before it stay in lines and form a valid tree.
void LoadTreeText(const QByteArray& text, TreeLines& lines);

// Whether a page name survives the tree text: not empty, not starting with TAB or SPACE,
// no CR, LF or NUL.
bool IsStorablePageName(const QString& name);

} // namespace qbk
