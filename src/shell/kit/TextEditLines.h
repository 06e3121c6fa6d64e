#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

// The line height of a TextEdit or TextArea, which QML offers only on Text: every paragraph of
// the editor's document gets the same fixed line height as the Text beside it, kept as the
// text changes, so a text does not jump when it turns from a Text into an editor. It also
// keeps a long text drawn whole inside a scrolling page.
class TextEditLines : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)

public:
    explicit TextEditLines(QObject *parent = nullptr);

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    qreal lineHeight() const { return m_lineHeight; }
    void setLineHeight(qreal height);

    // The document of a TextEdit or TextArea, or null.
    static QTextDocument *documentOf(QQuickItem *item);

Q_SIGNALS:
    void targetChanged();
    void lineHeightChanged();

private:
    void apply();
    void drawWhole();

    QPointer<QQuickItem> m_target;
    QPointer<QTextDocument> m_document;
    qreal m_lineHeight = 0;
    bool m_applying = false;
};
