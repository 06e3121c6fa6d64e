#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Records every log line written while it lives (and still passes them on), so tests can
// assert what was logged, at which level and in which category.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const;
    // Lines of one category ("com.quorvane.sayvo.api" or just "api").
    QList<Line> lines(const QString &category) const;
    bool contains(const QString &fragment) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous = nullptr;
};
