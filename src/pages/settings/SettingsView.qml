import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The Settings page: the account, the microphone, the push-to-talk key, correction learning,
// the cues, start at login and the version.
Page {
    id: page
    objectName: "settingsView"
    title: qsTr("Settings")
    subtitle: qsTr("Your account, your microphone and how you start dictating.")

    readonly property SettingsModel model_: settings
    SettingsModel {
        id: settings
        // Hidden with its window (closed, not destroyed yet), the page ends a key capture.
        shown: page.visible && page.Window.window !== null && page.Window.window.visible
    }
    Component.onCompleted: settings.refreshAccount()

    PageSection {
        title: qsTr("Account")

        Item { width: 1; height: 18 }
        AccountCard {
            objectName: "accountCard"
            card: settings.accountCard
        }
        Item { width: 1; height: 6 }

        SettingRow {
            objectName: "nameRow"
            title: qsTr("Name")
            detail: qsTr("How Sayvo greets you on Home.")
            Row {
                spacing: 12
                StatusText {
                    anchors.verticalCenter: parent.verticalCenter
                    kind: settings.nameRow ? settings.nameRow.statusKind : SaveStatus.Idle
                    message: settings.nameRow ? settings.nameRow.statusMessage : ""
                }
                SayvoTextField {
                    id: nameField
                    objectName: "nameField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 220
                    placeholderText: qsTr("Your first name")
                    enabled: settings.nameRow !== null && settings.nameRow.loaded
                    text: settings.nameRow ? settings.nameRow.name : ""
                    onTextEdited: settings.nameRow.name = text
                    onAccepted: settings.nameRow.submit()
                }
            }
        }

        SettingRow {
            title: qsTr("Sign out")
            detail: qsTr("Your words and dictations stay on your account. Sign back in with a code sent to your email.")
            isLast: true
            SayvoButton {
                objectName: "signOutButton"
                kind: ButtonKind.Destructive
                text: qsTr("Sign out")
                busy: settings.isSigningOut
                enabled: !settings.isSigningOut
                onClicked: settings.signOut()
            }
        }
    }

    PageSection {
        title: qsTr("Dictation")

        SettingRow {
            title: qsTr("Microphone")
            detail: settings.microphoneDetail
            MicrophoneMenu {
                objectName: "microphoneMenu"
                items: settings.microphoneItems
                selectedIndex: settings.microphoneIndex
                onChosen: index => settings.selectMicrophoneAt(index)
            }
        }

        SettingRow {
            title: qsTr("Push-to-talk key")
            detail: settings.hotkey ? settings.hotkey.detail : ""
            SayvoButton {
                id: keyButton
                objectName: "hotkeyButton"
                Accessible.name: settings.hotkey ? settings.hotkey.accessibleName : ""
                kind: ButtonKind.Secondary
                implicitWidth: Math.max(120, keyLabel.implicitWidth) + leftPadding + rightPadding
                onClicked: settings.hotkey.toggle()
                contentItem: Item {
                    implicitWidth: keyLabel.implicitWidth
                    implicitHeight: keyLabel.implicitHeight
                    Row {
                        id: keyLabel
                        anchors.centerIn: parent
                        spacing: 8
                        Rectangle {
                            visible: settings.hotkey !== null && settings.hotkey.isRecording
                            anchors.verticalCenter: parent.verticalCenter
                            width: 6
                            height: 6
                            radius: 3
                            color: Colors.accent
                        }
                        KitText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: settings.hotkey === null ? ""
                                : settings.hotkey.isRecording ? qsTr("Press a key…") : settings.hotkey.keyName
                            font: Typography.ui(13.5, Typography.Semibold)
                            color: Kit.buttonText(ButtonKind.Secondary)
                        }
                    }
                }
            }
        }

        // A Wayland session: which way the key and the paste go, or what to allow.
        KitText {
            objectName: "inputStatus"
            visible: text !== ""
            width: parent.width
            text: settings.inputStatus
            wrapMode: Text.Wrap
            font: Typography.ui(12.5, Typography.Regular)
            color: Colors.inkMuted
        }

        SettingRow {
            title: qsTr("Learn words from your corrections")
            detail: qsTr("Fix a name or term Sayvo got wrong just after it pastes, and Sayvo adds it to your Vocabulary. It looks only at the text it just pasted, never at password fields.")
            badge: qsTr("Beta")
            isLast: true
            SegmentedChoice {
                objectName: "learningChoice"
                options: [true, false]
                titles: [qsTr("On"), qsTr("Off")]
                selection: settings.learnsFromCorrections
                onChosen: option => settings.learnsFromCorrections = option
            }
        }
    }

    PageSection {
        title: qsTr("Sounds")

        SettingRow {
            title: qsTr("Start and stop cue")
            detail: settings.soundStyleDetail
            isLast: true
            SegmentedChoice {
                objectName: "cueChoice"
                options: settings.soundStyleOptions
                titles: settings.soundStyleTitles
                selection: settings.soundStyle
                onChosen: option => settings.soundStyle = option
            }
        }
    }

    PageSection {
        title: qsTr("Startup")

        SettingRow {
            title: qsTr("Start Sayvo when you log in")
            detail: settings.startAtLoginDetail
            isLast: true
            SegmentedChoice {
                objectName: "loginChoice"
                options: [true, false]
                titles: [qsTr("On"), qsTr("Off")]
                selection: settings.startsAtLogin
                onChosen: option => settings.startsAtLogin = option
            }
        }
    }

    TextEdit {
        objectName: "versionText"
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        text: settings.versionText
        font: Typography.ui(12, Typography.Regular)
        color: Colors.inkFaint
        selectionColor: Colors.accentLine
    }
}
