#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

// The line of text in a message pill: plain text, or dimmed text with one highlighted part
// (a learned word in its quotation marks), measured and cut to the pill's widest line.
struct MessageRun
{
    QString text;
    bool highlight = false;
};

class MessageText
{
public:
    // highlight marks its first occurrence in text; an empty or absent highlight marks none.
    MessageText(const QString &text, const QString &highlight, double maxWidth);

    const QList<MessageRun> &runs() const { return m_runs; }
    bool hasHighlight() const { return m_hasHighlight; }
    bool elided() const { return m_elided; }
    // The text's width rounded up, never more than maxWidth.
    double width() const { return m_width; }
    // The line's height: the font's ascent plus descent, rounded up, plus 1.
    double lineHeight() const;

    QColor colour(const MessageRun &run) const;
    static QFont font(bool highlight);
    static double naturalWidth(const QList<MessageRun> &runs);

private:
    QList<MessageRun> m_runs;
    bool m_hasHighlight = false;
    bool m_elided = false;
    double m_width = 0;
};
