#pragma once

#include <QString>

namespace qbk {

// The program's name: the window caption and the task bar text when no notebook is open.
inline const QString kAppTitle = QStringLiteral("岚石墨笺录");
// The attachment panel's caption begins with this, whatever it reports after it.
inline const QString kAttachmentTitle = QStringLiteral("附件") + QString(20, u' ');
// The main window is drawn slightly translucent.
inline constexpr double kFormOpacity = 240.0 / 255.0;

} // namespace qbk
