#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The state of a segmented choice: its options in display order, their titles and the
// selected option. A click on the selected segment writes nothing, so owners see one change
// per real change.
class SegmentedChoiceModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY optionsChanged)
    Q_PROPERTY(QStringList titles READ titles WRITE setTitles NOTIFY titlesChanged)
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
public:
    using QObject::QObject;

    QVariantList options() const { return m_options; }
    void setOptions(const QVariantList &options);
    QStringList titles() const { return m_titles; }
    void setTitles(const QStringList &titles);
    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);
    // -1 when the selection is none of the options.
    int selectedIndex() const;

    // The segment at index was clicked.
    Q_INVOKABLE void choose(int index);

Q_SIGNALS:
    void optionsChanged();
    void titlesChanged();
    void selectionChanged();
    // Only for a click that changed the selection.
    void chosen(const QVariant &option);

private:
    QVariantList m_options;
    QStringList m_titles;
    QVariant m_selection;
};
