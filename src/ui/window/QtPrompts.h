/*
 * Declares the Qt-backed Prompts; besides the overrides it keeps the delay before progress dialogs
 * appear and the folder that the file dialogs start in.
 */
#pragma once

#include "ui/window/Prompts.h"

namespace qbk {

// The real dialogs.
class QtPrompts : public Prompts {
public:
    void ShowTip(QWidget* parent, const QString& text) override;
    void ShowMessage(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;
    void ShowError(QWidget* parent, const QString& message) override;
    bool AskOkCancel(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;
    Answer AskKeepDiscardCancel(QWidget* parent, const QString& caption, const QString& text,
                                const QString& keepCaption, Icon icon) override;
    std::optional<QString> AskPassword(QWidget* parent, const QString& initial) override;
    QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& defaultSuffix, const QString& proposed) override;
    QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& filter, bool multiple) override;
    QString BrowseForFolder(QWidget* parent, const QString& prompt) override;
    void OpenUrl(const QString& url) override;
    // Passes progressDelay, in milliseconds, to each new progress dialog.
    std::unique_ptr<Progress> ShowProgress(QWidget* parent, const QString& title) override;
    bool ExecDialog(QDialog& dialog) override;

    // How long work goes on before its progress dialog appears.
    int progressDelay = 400;

private:
    // Starts empty and is set to the folder of each file chosen in a save or open dialog. The
    // folder picker reads it but never sets it.
    QString m_lastFolder;
};

} // namespace qbk
