#pragma once

#include "storage/TreeText.h"

#include <QByteArray>

// The page tree as "qbk tree" prints it: UTF-8 lines indented by one TAB per level.
QByteArray TreeAsText(const qbk::TreeLines& lines);

// The page tree as JSON for scripts, on one line: an array of the top-level pages, each an
// object {"name": "...", "children": [...]}.
QByteArray TreeAsJson(const qbk::TreeLines& lines);
