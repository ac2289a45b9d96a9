#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace qbk {

// The progress of a long piece of work, with a Cancel button. The window does not wait for it
// to appear: it is shown once the work has taken more than a moment, and closed when this is
// destroyed.
class Progress {
public:
    virtual ~Progress() = default;
    // How far the work has come (total 0: not known yet) and what it is at. Lets the window
    // paint and the dialog take its Cancel button now and then; false once the user has
    // cancelled.
    virtual bool Update(qint64 done, qint64 total, const QString& text) = 0;
};

// Everything modal the window shows goes through here, so tests can answer it from a script.
// Filters are written "description|patterns|description|patterns".
class Prompts {
public:
    enum class Icon { Information, Warning, Error };

    virtual ~Prompts() = default;

    // A short notice: caption "墨笺录提示", information icon, one OK button.
    virtual void ShowTip(QWidget* parent, const QString& text) = 0;
    // A box with the given caption and icon and one OK button.
    virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text, Icon icon) = 0;
    // The general error box: an error's message.
    virtual void ShowError(QWidget* parent, const QString& message) = 0;
    // OK/Cancel; true for OK.
    virtual bool AskOkCancel(QWidget* parent, const QString& caption, const QString& text, Icon icon) = 0;
    // What to do with work that could not be stored: keep it (the first button, captioned
    // keepCaption: store again, save elsewhere), "放弃修改", or "取消".
    enum class Answer { Keep, Discard, Cancel };
    virtual Answer AskKeepDiscardCancel(QWidget* parent, const QString& caption, const QString& text,
                                        const QString& keepCaption, Icon icon) = 0;
    // The password dialog (caption "登陆", prompt "请输入文件密码", masked), showing initial;
    // the typed text on OK, nothing on Cancel.
    virtual std::optional<QString> AskPassword(QWidget* parent, const QString& initial) = 0;
    // Empty on Cancel.
    virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& defaultSuffix, const QString& proposed) = 0;
    virtual QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& filter,
                                      bool multiple) = 0;
    // A folder picker with the prompt above it; empty on Cancel.
    virtual QString BrowseForFolder(QWidget* parent, const QString& prompt) = 0;
    // Hands a link or a file to the desktop's handler.
    virtual void OpenUrl(const QString& url) = 0;
    // The progress dialog of a piece of work the window is about to do.
    virtual std::unique_ptr<Progress> ShowProgress(QWidget* parent, const QString& title) = 0;
    // Shows one of the window's own dialogs (the password setting) modally; true when it was
    // accepted.
    virtual bool ExecDialog(QDialog& dialog) = 0;
};

// "desc|*.a;*.b|desc2|*.c" in the form Qt's file dialogs take.
QString QtFileFilter(const QString& filter);

} // namespace qbk
