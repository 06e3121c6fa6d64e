#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class Icons;
class QJSEngine;
class QQmlEngine;

// What the kit's QML components ask of C++: status lines, button colours, icon addresses
// and the escaping of outside text where a view mixes styles around it.
class Kit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Kit(const Icons &icons, QObject *parent = nullptr);
    static Kit *create(QQmlEngine *engine, QJSEngine *);

    // StatusText, by StatusText::Kind.
    Q_INVOKABLE QString statusText(int kind, const QString &message) const;
    Q_INVOKABLE QString statusSymbol(int kind) const;
    Q_INVOKABLE QColor statusColor(int kind) const;

    // SayvoButton, by ButtonLook::Kind.
    Q_INVOKABLE QColor buttonText(int kind) const;
    Q_INVOKABLE QColor buttonFill(int kind, bool hovered, bool enabled) const;
    Q_INVOKABLE QColor buttonBorder(int kind) const;
    Q_INVOKABLE qreal buttonOpacity(bool enabled, bool pressed) const;
    Q_INVOKABLE QColor linkText(bool enabled) const;

    // The address of a symbol drawn in a colour; empty for an unknown name.
    Q_INVOKABLE QUrl iconUrl(const QString &name, const QColor &color) const;
    Q_INVOKABLE bool hasIcon(const QString &name) const;

    // Text from outside (names, e-mails, service messages) made safe to put inside styled
    // text.
    Q_INVOKABLE static QString escaped(const QString &text);

private:
    const Icons &m_icons;
};
