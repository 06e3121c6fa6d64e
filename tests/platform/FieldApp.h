#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The small Qt Widgets program with text fields that the accessibility tests read and edit.
// It answers "ready" once its window shows and "ok" to each command line.
class FieldApp : public QProcess
{
public:
    ~FieldApp() override { stop(); }

    bool launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        setProcessEnvironment(env);
        setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start(QStringLiteral(FIELD_APP), {});
        return waitForStarted() && readReply(10000) == "ready";
    }

    bool command(const QString &line)
    {
        write(line.toUtf8() + '\n');
        return readReply(5000) == "ok";
    }

    QByteArray readReply(int timeoutMs)
    {
        if (!QTest::qWaitFor([this] { return canReadLine(); }, timeoutMs))
            return {};
        return readLine().trimmed();
    }

    void stop()
    {
        if (state() == QProcess::NotRunning)
            return;
        closeWriteChannel();
        if (!waitForFinished(3000))
            kill();
        waitForFinished(3000);
    }
};
