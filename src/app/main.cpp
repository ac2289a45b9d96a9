#include "HelpNotebook.h"

#include "ui/window/QtPrompts.h"
#include "ui/window/QuillbrookMain.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillbrook"));
    QApplication::setApplicationDisplayName(QStringLiteral("岚石墨笺录"));
    QApplication::setDesktopFileName(QStringLiteral("quillbrook"));
    // Outside a desktop session Qt knows no icon theme; the freedesktop one is installed.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    qbk::QtPrompts prompts;
    qbk::WindowOptions options;
    options.programPath = QApplication::applicationFilePath();
    // A build keeps the help notebook beside the program; an installed program finds it in
    // its data folder.
    options.helpNotebookPath =
        qbk::FindHelpNotebook(QApplication::applicationDirPath(), QStringLiteral(QBK_DATA_FROM_PROGRAM),
                              QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
    qbk::TFormQuillbrook window(prompts, options);
    window.Guarded([&] { window.FormCreate(QApplication::arguments().mid(1)); });
    window.show();
    return QApplication::exec();
}
