#pragma once

#include "pages/recorder/RecorderViews.h"
#include "recorder/RecorderState.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <memory>

#include <qcoro/qcorotask.h>

// One paired recorder on the Recorder page: its name and live state, its battery, its note
// transfer and removal step, and its removal: reset through the manager, or deleted from the
// account only when it is lost. The removal's failure stays under the row until the next try.
class DeviceRowModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor dotColor READ dotColor NOTIFY changed)
    Q_PROPERTY(bool batteryShown READ batteryShown NOTIFY changed)
    Q_PROPERTY(QString batterySymbol READ batterySymbol NOTIFY changed)
    Q_PROPERTY(QString batteryText READ batteryText NOTIFY changed)
    Q_PROPERTY(bool batteryLow READ batteryLow NOTIFY changed)
    Q_PROPERTY(bool syncShown READ syncShown NOTIFY changed)
    Q_PROPERTY(QString syncText READ syncText NOTIFY changed)
    Q_PROPERTY(double syncValue READ syncValue NOTIFY changed)
    Q_PROPERTY(bool needsPairing READ needsPairing NOTIFY changed)
    Q_PROPERTY(QString removingText READ removingText NOTIFY changed)
    Q_PROPERTY(QString removeError READ removeError NOTIFY changed)
    Q_PROPERTY(bool removeEnabled READ removeEnabled NOTIFY changed)
    Q_PROPERTY(bool confirmRemove READ confirmRemove WRITE setConfirmRemove NOTIFY changed)
    Q_PROPERTY(bool showNotInRange READ showNotInRange WRITE setShowNotInRange NOTIFY changed)
    Q_PROPERTY(bool confirmLost READ confirmLost WRITE setConfirmLost NOTIFY changed)
    Q_PROPERTY(QString confirmRemoveTitle READ confirmRemoveTitle NOTIFY changed)
    Q_PROPERTY(QString notInRangeTitle READ notInRangeTitle NOTIFY changed)
    Q_PROPERTY(QString notInRangeMessage READ notInRangeMessage CONSTANT)
    // What a screen reader says for the row's menu button and its item: which recorder.
    Q_PROPERTY(QString menuAccessibleName READ menuAccessibleName NOTIFY changed)
    Q_PROPERTY(QString removeAccessibleName READ removeAccessibleName NOTIFY changed)
public:
    static constexpr int lowBatteryBelow = 15;

    explicit DeviceRowModel(QObject *parent = nullptr);
    DeviceRowModel(const RecorderViews &views, const QString &deviceId, QObject *parent = nullptr);
    ~DeviceRowModel() override;

    void classBegin() override;
    void componentComplete() override { }

    QString deviceId() const { return m_deviceId; }
    void setDeviceId(const QString &id);

    QString name() const;
    QString menuAccessibleName() const;
    QString removeAccessibleName() const;
    bool connected() const;
    QString statusText() const;
    QColor dotColor() const;
    bool batteryShown() const;
    QString batterySymbol() const;
    QString batteryText() const;
    bool batteryLow() const;
    bool syncShown() const;
    QString syncText() const;
    double syncValue() const;
    bool needsPairing() const;
    QString removingText() const;
    QString removeError() const { return m_removeError; }
    // "Remove and reset…" is offered unless a removal of this recorder runs.
    bool removeEnabled() const;
    bool confirmRemove() const { return m_confirmRemove; }
    void setConfirmRemove(bool shown);
    bool showNotInRange() const { return m_showNotInRange; }
    void setShowNotInRange(bool shown);
    bool confirmLost() const { return m_confirmLost; }
    void setConfirmLost(bool shown);
    QString confirmRemoveTitle() const;
    QString notInRangeTitle() const;
    static QString notInRangeMessage();

    static QString batterySymbolFor(int percent, bool charging);
    // What the row shows for a failed removal and reset.
    static QString removeErrorMessage(const std::exception_ptr &error);

    // "Remove and reset…": the confirmation when the recorder is connected, else the alert.
    Q_INVOKABLE void requestRemove();
    // "It's lost: remove it anyway".
    Q_INVOKABLE void confirmLostRecorder();
    // "Remove and reset" in the confirmation.
    Q_INVOKABLE void runRemoveAndReset();
    // "Remove from my account" in the lost recorder's confirmation.
    Q_INVOKABLE void removeLost();

    bool lostRemovalRunning() const { return m_lostRemoval; }
    void setRemoveError(const QString &message);

Q_SIGNALS:
    void deviceIdChanged();
    void changed();

private:
    void bind(const RecorderViews &views);
    RecorderState::DeviceState state() const;
    static QCoro::Task<void> removeAndReset(
        QPointer<DeviceRowModel> row, QPointer<RecorderManager> manager, QString id);
    static QCoro::Task<void> deleteLost(QPointer<DeviceRowModel> row, RecorderViews views, QString id);

    RecorderViews m_views;
    std::unique_ptr<Formats> m_ownFormats;
    QString m_deviceId;
    QString m_removeError;
    bool m_confirmRemove = false;
    bool m_showNotInRange = false;
    bool m_confirmLost = false;
    bool m_lostRemoval = false;
};
