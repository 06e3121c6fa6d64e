/*
 * Keeps one fixed line height on every paragraph of an editor's document and makes the editor draw
 * its whole text. A new target, a new height or a change of the document's contents all lead to
 * apply(), which formats at once and queues drawWhole() for a later turn of the event loop.
 */
#include "TextEditLines.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

TextEditLines::TextEditLines(QObject *parent)
    : QObject(parent)
{
}

QTextDocument *TextEditLines::documentOf(QQuickItem *item)
{
    if (!item)
        return nullptr;
    auto *quickDocument = item->property("textDocument").value<QQuickTextDocument *>();
    return quickDocument ? quickDocument->textDocument() : nullptr;
}

void TextEditLines::setTarget(QQuickItem *target)
{
    if (target == m_target)
        return;
    // Without this, edits in the former target's document would go on calling apply().
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_target = target;
    m_document = documentOf(target);
    if (m_document)
        connect(m_document, &QTextDocument::contentsChanged, this, &TextEditLines::apply);
    Q_EMIT targetChanged();
    apply();
}

void TextEditLines::setLineHeight(qreal height)
{
    if (qFuzzyCompare(height, m_lineHeight))
        return;
    m_lineHeight = height;
    Q_EMIT lineHeightChanged();
    apply();
}

void TextEditLines::apply()
{
    // Merging the format below changes the document, which emits contentsChanged and calls apply()
    // again; m_applying stops that recursion.
    if (m_applying || !m_document || !m_target)
        return;
    m_applying = true;
    // The editor decides on its partial drawing after its document changed.
    QMetaObject::invokeMethod(this, &TextEditLines::drawWhole, Qt::QueuedConnection);
    if (m_lineHeight > 0) {
        // The format is written only when some block differs, so ordinary typing within a
        // paragraph causes no further document change.
        bool alike = true;
        for (QTextBlock block = m_document->begin(); block.isValid() && alike; block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            alike = format.lineHeightType() == QTextBlockFormat::FixedHeight
                && qFuzzyCompare(format.lineHeight(), m_lineHeight);
        }
        if (!alike) {
            QTextBlockFormat format;
            format.setLineHeight(m_lineHeight, QTextBlockFormat::FixedHeight);
            QTextCursor cursor(m_document);
            cursor.select(QTextCursor::Document);
            // Merging sets the line height alone and leaves alignment, margins and other block
            // properties as they were.
            cursor.mergeBlockFormat(format);
        }
    }
    m_applying = false;
}

void TextEditLines::drawWhole()
{
    // A TextEdit given a long text draws only the lines in its viewport, which it does not
    // update while a page around it scrolls: drawn whole, such a text never shows blank.
    if (!m_target || !m_target->flags().testFlag(QQuickItem::ItemObservesViewport))
        return;
    // With the flag cleared, later calls return early until something sets it again.
    m_target->setFlag(QQuickItem::ItemObservesViewport, false);
    if (m_document)
        m_document->markContentsDirty(0, m_document->characterCount());
    m_target->update();
}
