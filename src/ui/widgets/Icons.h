#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace qbk {

// An icon of the desktop's theme, or, where the theme has none, one drawn here from a short
// glyph, so no button is ever blank.
QIcon ThemedIcon(const QString& themeName, const QString& glyph, const QColor& colour = QColor(0x33, 0x33, 0x33));

// The program's own icon (a notebook with an ink brush), the one the package installs and the
// file type shows.
QIcon ProgramIcon();
QImage ProgramIconImage(int size);

} // namespace qbk
