#pragma once

#include "pages/recorder/RecorderViews.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The Recorder page: which of its sections show, the pairing panel's visibility and its close
// after a pairing, the Bluetooth banner and its settings, the gestures.
class RecorderPageModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool lit READ lit NOTIFY changed)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
    Q_PROPERTY(bool showPairing READ showPairing WRITE setShowPairing NOTIFY changed)
    Q_PROPERTY(bool pairingShown READ pairingShown NOTIFY changed)
    Q_PROPERTY(bool pairingClosable READ pairingClosable NOTIFY changed)
    Q_PROPERTY(bool recordersShown READ recordersShown NOTIFY changed)
    Q_PROPERTY(bool pairAnotherShown READ pairAnotherShown NOTIFY changed)
    Q_PROPERTY(QString recordersTitle READ recordersTitle NOTIFY changed)
    Q_PROPERTY(QStringList deviceIds READ deviceIds NOTIFY changed)
    Q_PROPERTY(QVariantList gestureRows READ gestureRows CONSTANT)
    Q_PROPERTY(QString bannerText READ bannerText CONSTANT)
    Q_PROPERTY(QString introText READ introText CONSTANT)
    // Under "Open Settings" once it found no settings tool to open; empty until then.
    Q_PROPERTY(QString settingsMissingText READ settingsMissingText NOTIFY changed)
public:
    static constexpr qint64 closeAfterPairingMs = 2500;

    explicit RecorderPageModel(QObject *parent = nullptr);
    RecorderPageModel(const RecorderViews &views, QObject *parent = nullptr);

    void classBegin() override;
    // The page is shown: the recorders are reloaded.
    void componentComplete() override;

    bool lit() const;
    bool bannerShown() const;
    bool showPairing() const { return m_showPairing; }
    void setShowPairing(bool show);
    bool pairingShown() const;
    bool pairingClosable() const;
    bool recordersShown() const;
    bool pairAnotherShown() const;
    QString recordersTitle() const;
    QStringList deviceIds() const;
    static QVariantList gestureRows();
    static QString bannerText();
    static QString introText();

    Q_INVOKABLE void openBluetoothSettings();
    QString settingsMissingText() const;
    Q_INVOKABLE void reloadRecorders();

Q_SIGNALS:
    void changed();

private:
    void bind(const RecorderViews &views);
    void onPairingChanged();

    RecorderViews m_views;
    bool m_settingsMissing = false;
    bool m_showPairing = false;
};
