#pragma once

#include "ui/window/Prompts.h"

#include <QDialog>
#include <QPair>
#include <QQueue>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// Answers every dialog from queues filled by the test, and records what was shown.
// An unexpected dialog (an empty queue) is answered with Cancel and recorded as such.
class ScriptedPrompts : public qbk::Prompts {
    class ScriptedProgress : public qbk::Progress {
    public:
        explicit ScriptedProgress(ScriptedPrompts& prompts)
            : m_prompts(prompts)
        {
            ++m_prompts.progressOpen;
        }
        ~ScriptedProgress() override { --m_prompts.progressOpen; }
        bool Update(qint64 done, qint64 total, const QString&) override
        {
            m_prompts.progressUpdates.append({done, total});
            if (!m_cancelled && m_prompts.cancelProgressWhen)
                m_cancelled = m_prompts.cancelProgressWhen(done, total);
            return !m_cancelled;
        }

    private:
        ScriptedPrompts& m_prompts;
        bool m_cancelled = false;
    };

public:
    QQueue<std::optional<QString>> passwords;    // nullopt = Cancel
    QQueue<bool> questions;                      // true = OK
    QQueue<Answer> answers;                      // of the three-way questions
    QQueue<QString> saveNames;                   // "" = Cancel
    QQueue<QStringList> openNames;               // {} = Cancel
    QQueue<QString> folders;
    // Each runs on one of the window's own dialogs while it is shown (filling it in, pressing
    // its keys and buttons); a dialog still open afterwards is cancelled.
    QQueue<std::function<void(QDialog&)>> dialogScripts;

    QStringList tips;
    QStringList errors;
    QStringList messages;        // "caption|text"
    QStringList questionsAsked;  // "caption|text"
    QStringList dialogTitles;    // title|filter of file dialogs
    QStringList urls;
    QStringList dialogsShown;    // window titles of the window's own dialogs
    QList<bool> windowVisibleAtPassword;
    QList<double> windowOpacityAtPassword;
    int passwordPrompts = 0;
    int unexpected = 0;
    // Runs when a tip is shown (for example to release a lock the test holds).
    std::function<void(const QString&)> onTip;
    // Progress dialogs: their titles, every update as "done/total", and when the user presses
    // Cancel (asked at each update; once cancelled, a dialog stays cancelled).
    QStringList progressTitles;
    QList<QPair<qint64, qint64>> progressUpdates;
    std::function<bool(qint64 done, qint64 total)> cancelProgressWhen;
    int progressOpen = 0;   // dialogs not closed yet
    // Runs when a three-way question is asked, before it is answered.
    std::function<void(const QString&)> onAnswer;

    void ShowTip(QWidget*, const QString& text) override
    {
        tips << text;
        if (onTip)
            onTip(text);
    }
    void ShowMessage(QWidget*, const QString& caption, const QString& text, Icon) override
    {
        messages << caption + u'|' + text;
    }
    void ShowError(QWidget*, const QString& message) override { errors << message; }
    bool AskOkCancel(QWidget*, const QString& caption, const QString& text, Icon) override
    {
        questionsAsked << caption + u'|' + text;
        if (questions.isEmpty()) {
            ++unexpected;
            return false;
        }
        return questions.dequeue();
    }
    Answer AskKeepDiscardCancel(QWidget*, const QString& caption, const QString& text, const QString& keepCaption,
                                Icon) override
    {
        questionsAsked << caption + u'|' + text + u'|' + keepCaption;
        if (onAnswer)
            onAnswer(text);
        if (answers.isEmpty()) {
            ++unexpected;
            return Answer::Cancel;
        }
        return answers.dequeue();
    }
    std::optional<QString> AskPassword(QWidget* parent, const QString&) override
    {
        ++passwordPrompts;
        QWidget* window = parent ? parent->window() : nullptr;
        windowVisibleAtPassword << (window && window->isVisible());
        windowOpacityAtPassword << (window ? window->windowOpacity() : -1.0);
        if (passwords.isEmpty()) {
            ++unexpected;
            return std::nullopt;
        }
        return passwords.dequeue();
    }
    QString SaveFileName(QWidget*, const QString& title, const QString& filter, const QString& suffix,
                         const QString& proposed) override
    {
        dialogTitles << title + u'|' + filter + u'|' + suffix + u'|' + proposed;
        if (saveNames.isEmpty()) {
            ++unexpected;
            return {};
        }
        return saveNames.dequeue();
    }
    QStringList OpenFileNames(QWidget*, const QString& title, const QString& filter, bool multiple) override
    {
        dialogTitles << title + u'|' + filter + (multiple ? QStringLiteral("|multiple") : QString());
        if (openNames.isEmpty()) {
            ++unexpected;
            return {};
        }
        return openNames.dequeue();
    }
    QString BrowseForFolder(QWidget*, const QString& prompt) override
    {
        dialogTitles << prompt;
        if (folders.isEmpty()) {
            ++unexpected;
            return {};
        }
        return folders.dequeue();
    }
    void OpenUrl(const QString& url) override { urls << url; }
    std::unique_ptr<qbk::Progress> ShowProgress(QWidget*, const QString& title) override
    {
        progressTitles << title;
        return std::make_unique<ScriptedProgress>(*this);
    }
    bool ExecDialog(QDialog& dialog) override
    {
        dialogsShown << dialog.windowTitle();
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        if (dialogScripts.isEmpty())
            ++unexpected;
        else
            dialogScripts.dequeue()(dialog);
        if (dialog.isVisible())
            dialog.reject();
        return dialog.result() == QDialog::Accepted;
    }
};
