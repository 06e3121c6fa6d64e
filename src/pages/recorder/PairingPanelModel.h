#pragma once

#include "pages/recorder/RecorderViews.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The pairing panel: starts the search for recorders in pairing mode when it is made, stops
// it when it goes while the step is still searching, lists the candidates with how near they
// are and shows the manager's step. A step set back to idle while the panel is shown, other
// than by its own Cancel, starts the search again, so a shown panel never waits on nothing.
class PairingPanelModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool poweredOff READ poweredOff NOTIFY changed)
    // Why no search can run, in place of the steps: Bluetooth off, or no adapter at all.
    Q_PROPERTY(QString bluetoothLine READ bluetoothLine NOTIFY changed)
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY candidatesChanged)
    Q_PROPERTY(QString pairingLine READ pairingLine NOTIFY changed)
    Q_PROPERTY(QString pairedLine READ pairedLine NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(QString stepOne READ stepOne CONSTANT)
    Q_PROPERTY(QString stepTwo READ stepTwo CONSTANT)
    // Whether the page shows the panel; bound by the view.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
public:
    static constexpr int rightHereRssi = -59;

    explicit PairingPanelModel(QObject *parent = nullptr);
    // Starts the search at once, as a panel made by QML does when complete.
    PairingPanelModel(const RecorderViews &views, QObject *parent = nullptr);
    ~PairingPanelModel() override;

    void classBegin() override;
    void componentComplete() override;

    // "idle", "searching", "pairing", "paired" or "failed".
    QString step() const;
    bool poweredOff() const;
    QString bluetoothLine() const;
    QVariantList candidates() const;
    QString pairingLine() const;
    QString pairedLine() const;
    QString failureMessage() const;
    static QString stepOne();
    static QString stepTwo();
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    static QString proximityLabel(int rssi);
    static QString candidateName(const QString &id);

    // The panel is shown: searches unless a pairing, its success or its failure is on show.
    Q_INVOKABLE void startSearching();
    // "Try again".
    Q_INVOKABLE void tryAgain();
    // "Cancel": back to idle; a pairing under way goes on.
    Q_INVOKABLE void cancel();
    // "Pair" on a candidate.
    Q_INVOKABLE void pair(const QString &candidateId);

Q_SIGNALS:
    void changed();
    void candidatesChanged();
    void shownChanged();

private:
    void bind(const RecorderViews &views);
    void onPairingChanged();

    RecorderViews m_views;
    bool m_shown = true;
    bool m_cancelling = false;
};
