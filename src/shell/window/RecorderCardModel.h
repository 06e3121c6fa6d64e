#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

class RecorderState;

// The sidebar's recorder card: its title, the first recorder's status line and the light,
// all read from the recorders' state, and the load of the recorders when the card is shown
// before they were loaded.
class RecorderCardModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool lit READ lit NOTIFY changed)
public:
    // Made by QML: the recorder manager comes from the engine's instances.
    explicit RecorderCardModel(QObject *parent = nullptr);
    // load starts a reload of the recorders.
    RecorderCardModel(const RecorderState &state, std::function<void()> load, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override;

    QString title() const;
    QString statusLine() const;
    bool lit() const;

    // The card is shown: loads the recorders unless they were loaded.
    Q_INVOKABLE void loadRecorders();

    static QString title(const RecorderState &state);
    static QString statusLine(const RecorderState &state);

Q_SIGNALS:
    void changed();

private:
    void bind(const RecorderState &state, std::function<void()> load);

    QPointer<const RecorderState> m_state;
    std::function<void()> m_load;
};
