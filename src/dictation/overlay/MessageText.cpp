/*
 * Splits a message into runs around its highlighted part, measures each run in its own weight and
 * shortens the line to a given width. The constructor does all the measuring and cutting once, so
 * runs and width stay fixed afterwards. Measuring takes its fonts from font(), so painting must
 * use the same ones for the widths to hold.
 */
#include "dictation/overlay/MessageText.h"

#include "dictation/overlay/OverlayStyle.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {
const QChar ellipsis(0x2026);
}

QFont MessageText::font(bool highlight)
{
    // Sizes are logical pixels; convert to points through the screen's logical resolution
    // so the text keeps its size on any DPI setting.
    QFont f = QGuiApplication::font();
    // Used when there is no primary screen; at 96 a size of 12 pixels becomes 9 points.
    double dpi = 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    f.setPointSizeF(OverlayStyle::messageFontSize * 72.0 / dpi);
    f.setWeight(highlight ? QFont::DemiBold : QFont::Medium);
    return f;
}

double MessageText::naturalWidth(const QList<MessageRun> &runs)
{
    double w = 0;
    for (const MessageRun &run : runs)
        w += QFontMetricsF(font(run.highlight)).horizontalAdvance(run.text);
    return w;
}

MessageText::MessageText(const QString &text, const QString &highlight, double maxWidth)
{
    // indexOf finds an empty string at 0, so an empty highlight needs its own -1 to stay a single
    // plain run.
    const qsizetype at = highlight.isEmpty() ? -1 : text.indexOf(highlight);
    m_hasHighlight = !highlight.isEmpty();
    if (at < 0) {
        m_runs.append({ text, false });
    } else {
        if (at > 0)
            m_runs.append({ text.left(at), false });
        m_runs.append({ highlight, true });
        if (at + highlight.size() < text.size())
            m_runs.append({ text.mid(at + highlight.size()), false });
    }

    double natural = std::ceil(naturalWidth(m_runs));
    if (natural > maxWidth) {
        // Cut at the end, one character at a time, until the rest and an ellipsis fit.
        m_elided = true;
        // Cutting starts in the last run and moves to the one before once that is empty. If not
        // even the ellipsis fits, no run is left and the width is 0.
        while (!m_runs.isEmpty()) {
            MessageRun &last = m_runs.last();
            if (last.text.isEmpty()) {
                m_runs.removeLast();
                continue;
            }
            // A surrogate pair goes as a whole, since half of one is not a valid character.
            last.text.chop(
                last.text.size() > 1 && last.text.at(last.text.size() - 1).isLowSurrogate() ? 2 : 1);
            QList<MessageRun> trial = m_runs;
            if (trial.isEmpty())
                break;
            QString &cut = trial.last().text;
            while (!cut.isEmpty() && cut.back().isSpace())
                cut.chop(1);
            cut += ellipsis;
            if (naturalWidth(trial) <= maxWidth) {
                m_runs = trial;
                break;
            }
        }
        natural = std::ceil(naturalWidth(m_runs));
    }
    // Rounding up can pass a fractional limit: 250.3 under a limit of 250.5 becomes 251, and is
    // held at 250.5.
    m_width = std::min(natural, maxWidth);
}

double MessageText::lineHeight() const
{
    const QFontMetricsF metrics(font(false));
    return std::ceil(metrics.ascent() + metrics.descent()) + 1;
}

QColor MessageText::colour(const MessageRun &run) const
{
    if (run.highlight)
        return Qt::white;
    return m_hasHighlight ? OverlayStyle::messageTextDimmed() : OverlayStyle::messageText();
}
