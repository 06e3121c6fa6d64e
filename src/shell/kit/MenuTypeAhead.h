#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Type-ahead for a Quick Controls menu: while the menu is open, letters typed within a second
// of each other move its highlight to the next item whose text starts with them; the same
// letter again walks through the items that start with it. Arrows, Return and Escape stay the
// menu's own.
class MenuTypeAhead : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *menu READ menu WRITE setMenu NOTIFY menuChanged)
public:
    static constexpr qint64 pauseMs = 1000;

    using QObject::QObject;
    ~MenuTypeAhead() override;

    QObject *menu() const { return m_menu; }
    void setMenu(QObject *menu);

    // The index of the item the typed letters choose, or -1: texts in menu order (an empty
    // text is an item that cannot be chosen: a separator or a disabled item), current the
    // highlighted index (-1 for none).
    static int match(const QStringList &texts, int current, const QString &typed);

Q_SIGNALS:
    void menuChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool typeLetter(const QString &text);

    QPointer<QObject> m_menu;
    QString m_typed;
    QElapsedTimer m_sinceLast;
};
