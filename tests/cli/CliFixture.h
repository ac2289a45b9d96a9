#pragma once

#include "storage/Engine.h"
#include "storage/FuncUnit.h"
#include "notebook/Notebook.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct Result {
    int exitCode = -1;  // -1 when the tool crashed or hung
    QByteArray out;
    QByteArray err;
};

// Runs the real qbk beside a temporary folder for its files, with the password in QBK_PASSWORD.
class CliTest : public ::testing::Test {
protected:
    Result Run(const QStringList& args, const QString& password = QString(), bool setPassword = true)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QBK_PASSWORD"));
        if (setPassword)
            env.insert(QStringLiteral("QBK_PASSWORD"), password);
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(QBK_BINARY), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        const bool exited = process.exitStatus() == QProcess::NormalExit;
        return {exited ? process.exitCode() : -1, process.readAllStandardOutput(), process.readAllStandardError()};
    }

    QString PathOf(const QString& name) const { return m_dir.filePath(name); }

    QString WriteFile(const QString& name, const QByteArray& content)
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    QTemporaryDir m_dir;
    // More variables for every run.
    QMap<QString, QString> m_environment;
};

// Stores text as the notebook's tree text as it is, damaged or not.
inline void StoreTreeText(const QString& book, const QString& password, QByteArray text)
{
    qbk::Notebook notebook;
    notebook.Open(book, password);
    qbk::BlobEncode(text, password);
    qbk::DataSet header(notebook.connection());
    header.OpenTable(QStringLiteral("QBK3DATA"));
    header.Edit();
    header.SetBlob(QStringLiteral("LOAD"), text);
    header.Post();
}
