#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The two faces of the main window. Sizes are pixels of the layout (the text does not follow
// the desktop's text size); weights are the three the bundled files carry.
class Typography : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString uiFamily READ uiFamily CONSTANT)
    Q_PROPERTY(QString displayFamily READ displayFamily CONSTANT)
public:
    enum Weight { Regular = 400, Medium = 500, Semibold = 600 };
    Q_ENUM(Weight)

    static constexpr auto uiFamilyName = "Manrope";
    static constexpr auto displayFamilyName = "Cormorant Garamond";
    // Derived files whose digits are the lining (display) and tabular (code field) figures.
    static constexpr auto liningFamilyName = "Cormorant Garamond Lining";
    static constexpr auto tabularFamilyName = "Manrope Tabular";

    using QObject::QObject;
    static Typography *create(QQmlEngine *engine, QJSEngine *);

    QString uiFamily() const { return QString::fromLatin1(uiFamilyName); }
    QString displayFamily() const { return QString::fromLatin1(displayFamilyName); }

    // Interface text.
    Q_INVOKABLE static QFont ui(qreal px, int weight = Regular);
    // Display text: page titles, the brand word, headings.
    Q_INVOKABLE static QFont display(qreal px, int weight = Medium);
    // Large numerals: the display face with lining figures. Only the semibold cut exists
    // with those figures, so every weight draws semibold.
    Q_INVOKABLE static QFont serif(qreal px, int weight = Semibold);
    // The sign-in code: interface face with digits of equal width.
    Q_INVOKABLE static QFont tabular(qreal px);

    static QFont font(const QString &family, qreal px, int weight);
};
