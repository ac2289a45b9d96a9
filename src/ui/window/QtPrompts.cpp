#include "QtPrompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace qbk {

namespace {

QMessageBox::Icon ToQt(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Information: return QMessageBox::Information;
    case Prompts::Icon::Warning: return QMessageBox::Warning;
    case Prompts::Icon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString QtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters.join(QStringLiteral(";;"));
}

void QtPrompts::ShowTip(QWidget* parent, const QString& text)
{
    ShowMessage(parent, QStringLiteral("墨笺录提示"), text, Icon::Information);
}

void QtPrompts::ShowMessage(QWidget* parent, const QString& caption, const QString& text, Icon icon)
{
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void QtPrompts::ShowError(QWidget* parent, const QString& message)
{
    ShowMessage(parent, QApplication::applicationDisplayName(), message, Icon::Error);
}

bool QtPrompts::AskOkCancel(QWidget* parent, const QString& caption, const QString& text, Icon icon)
{
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    return box.exec() == QMessageBox::Ok;
}

std::optional<QString> QtPrompts::AskPassword(QWidget* parent, const QString& initial)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("登陆"));
    dialog.setLabelText(QStringLiteral("请输入文件密码"));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString QtPrompts::SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                const QString& defaultSuffix, const QString& proposed)
{
    QFileDialog dialog(parent, title, m_lastFolder, QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QString suffix = defaultSuffix;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().first();
    m_lastFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

QStringList QtPrompts::OpenFileNames(QWidget* parent, const QString& title, const QString& filter, bool multiple)
{
    QFileDialog dialog(parent, title, m_lastFolder, QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty())
        m_lastFolder = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

QString QtPrompts::BrowseForFolder(QWidget* parent, const QString& prompt)
{
    return QFileDialog::getExistingDirectory(parent, prompt, m_lastFolder);
}

void QtPrompts::OpenUrl(const QString& url)
{
    const QUrl target = QFileInfo::exists(url) ? QUrl::fromLocalFile(url) : QUrl::fromUserInput(url);
    QDesktopServices::openUrl(target);
}

bool QtPrompts::ExecDialog(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

} // namespace qbk
