#pragma once

#include <QObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

// The user defaults, kept in QSettings under the keys below (spelled as the app has
// always spelled them, so stored values survive). Typed readers apply the stored-value
// rules; everything else goes through value()/setValue().
namespace DefaultsKey {
inline constexpr auto apiBaseURL = "apiBaseURL";
inline constexpr auto hasCompletedOnboarding = "hasCompletedOnboarding";
inline constexpr auto startAtLoginChosen = "startAtLoginChosen";
inline constexpr auto pushToTalkKeyCode = "pushToTalkKeyCode";
inline constexpr auto microphoneUID = "microphoneUID";
inline constexpr auto microphoneName = "microphoneName";
inline constexpr auto soundStyle = "soundStyle";
inline constexpr auto learnFromCorrections = "learnFromCorrections";
inline constexpr auto waveNoiseFloor = "waveNoiseFloor";
inline constexpr auto waveSpeechLevel = "waveSpeechLevel";
inline constexpr auto priceCurrency = "priceCurrency";
inline constexpr auto recorderPeripherals = "recorderPeripherals";
inline constexpr auto recorderUploadedNotes = "recorderUploadedNotes";
// Shows the private arguments of log lines (never dictated text) for debugging.
inline constexpr auto logPrivateData = "logPrivateData";
} // namespace DefaultsKey

class Defaults : public QObject
{
    Q_OBJECT
public:
    // The user's settings file (~/.config/sayvo/sayvo.conf).
    explicit Defaults(QObject *parent = nullptr);
    // A settings file of its own, for tests and tools.
    explicit Defaults(const QString &iniPath, QObject *parent = nullptr);

    static constexpr int defaultPushToTalkKeyCode = 61;
    static constexpr double defaultWaveNoiseFloor = -60;
    static constexpr double defaultWaveSpeechLevel = -34;

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    bool boolValue(const QString &key, bool fallback = false) const;
    QString stringValue(const QString &key) const;
    double doubleValue(const QString &key, double fallback) const;

    // The push-to-talk key: 61 when missing, below 1 or above 65535.
    int pushToTalkKeyCode() const;
    static int normalizedKeyCode(const QVariant &stored);

    QString settingsPath() const;
    // Where a settings file that could not be read was moved at start; empty when it was read.
    QString setAsidePath() const { return m_setAside; }
    // ~/.config/sayvo/sayvo.conf (XDG_CONFIG_HOME respected).
    static QString userSettingsPath();
    // Writes pending changes to the settings file; false when that failed.
    bool sync();

Q_SIGNALS:
    void changed(const QString &key);

private:
    void open(const QString &iniPath);

    std::unique_ptr<QSettings> m_settings;
    QString m_setAside;
    // Holds this run's settings when an unreadable file could not be moved out of the way.
    std::unique_ptr<QTemporaryDir> m_scratch;
};
