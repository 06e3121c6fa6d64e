import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// One paired recorder: the drawn recorder, its name and status, the battery, the menu with
// "Remove and reset…", the note transfer, the removal step or its failure, and the removal's
// three dialogs.
Item {
    id: row
    property alias deviceId: rowModel.deviceId
    property bool isLast: false
    readonly property DeviceRowModel model: rowModel

    DeviceRowModel { id: rowModel }

    implicitHeight: body.height + 32

    Column {
        id: body
        y: 16
        width: parent.width
        spacing: 12

        Row {
            width: parent.width
            spacing: 16
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 26
                height: recorder.implicitHeight
                RecorderIllustration {
                    id: recorder
                    anchors.centerIn: parent
                    lit: rowModel.connected
                    size: 0.55
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 26 - 16 - trailing.width - 16
                spacing: 4
                KitText {
                    width: parent.width
                    text: rowModel.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Typography.ui(15, Typography.Semibold)
                    color: Colors.ink
                }
                Row {
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: rowModel.dotColor
                    }
                    KitText {
                        objectName: "deviceStatus"
                        anchors.verticalCenter: parent.verticalCenter
                        text: rowModel.statusText
                        font: Typography.ui(12.5, Typography.Regular)
                        color: Colors.inkMuted
                    }
                }
            }
            Row {
                id: trailing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                BatteryGauge {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: rowModel.batteryShown
                    symbol: rowModel.batterySymbol
                    text: rowModel.batteryText
                    low: rowModel.batteryLow
                }
                KitButton {
                    id: menuButton
                    objectName: "deviceMenu"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    Accessible.name: rowModel.menuAccessibleName
                    contentItem: Item {
                        SayvoIcon {
                            anchors.centerIn: parent
                            name: "ellipsis"
                            size: 14
                            color: Colors.inkMuted
                        }
                    }
                    background: null
                    onClicked: rowMenu.popup(menuButton, 0, menuButton.height)
                    SayvoMenu {
                        id: rowMenu
                        objectName: "deviceMenuPopup"
                        property MenuTypeAhead typeAhead: MenuTypeAhead { menu: rowMenu }
                        SayvoMenuItem {
                            text: qsTr("Remove and reset…")
                            enabled: rowModel.removeEnabled
                            Accessible.name: rowModel.removeAccessibleName
                            destructive: true
                            onTriggered: rowModel.requestRemove()
                        }
                    }
                }
            }
        }

        Column {
            visible: rowModel.syncShown
            width: parent.width
            spacing: 6
            KitText {
                text: rowModel.syncText
                font: Typography.ui(12, Typography.Regular)
                color: Colors.inkMuted
            }
            ProgressBar {
                width: parent.width
                from: 0
                to: 1
                value: rowModel.syncValue
                background: Rectangle { implicitHeight: 4; radius: 2; color: Colors.surfaceDim }
                contentItem: Item {
                    implicitHeight: 4
                    Rectangle {
                        width: parent.width * rowModel.syncValue
                        height: parent.height
                        radius: 2
                        color: Colors.accent
                    }
                }
            }
        }

        KitText {
            visible: rowModel.needsPairing
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("This recorder was reset. Press its button so its light blinks fast, then pair it again.")
            font: Typography.ui(12.5, Typography.Regular)
            color: Colors.warning
        }

        Row {
            visible: rowModel.removingText.length > 0
            spacing: 8
            SayvoBusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 16
                implicitHeight: 16
                running: parent.visible
            }
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: rowModel.removingText
                font: Typography.ui(12.5, Typography.Regular)
                color: Colors.inkMuted
            }
        }

        Row {
            objectName: "removeError"
            visible: rowModel.removeError.length > 0
            width: parent.width
            spacing: 8
            SayvoIcon {
                name: "exclamationmark.triangle.fill"
                size: 14
                color: Colors.warning
            }
            KitText {
                width: parent.width - 22
                text: rowModel.removeError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Typography.ui(12.5, Typography.Regular)
                color: Colors.warning
            }
        }
    }

    Rectangle {
        visible: !row.isLast
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Colors.divider
    }

    RecorderDialog {
        objectName: "confirmRemoveDialog"
        shown: rowModel.confirmRemove
        title: rowModel.confirmRemoveTitle
        message: qsTr("Sayvo first syncs any notes still on it. Then the recorder deletes everything on it, forgets your account, and is new again, ready to pair with any account.")
        cancelText: qsTr("Cancel")
        destructiveText: qsTr("Remove and reset")
        onCancelled: rowModel.confirmRemove = false
        onDestructive: rowModel.runRemoveAndReset()
    }
    RecorderDialog {
        objectName: "notInRangeDialog"
        shown: rowModel.showNotInRange
        title: rowModel.notInRangeTitle
        message: rowModel.notInRangeMessage
        cancelText: qsTr("OK")
        destructiveText: qsTr("It's lost: remove it anyway")
        onCancelled: rowModel.showNotInRange = false
        onDestructive: rowModel.confirmLostRecorder()
    }
    RecorderDialog {
        objectName: "confirmLostDialog"
        shown: rowModel.confirmLost
        title: qsTr("Remove a lost recorder?")
        message: qsTr("It's removed from your account without being reset, so if it turns up it can't be paired again until it's reflashed. Its notes that haven't synced stay on it.")
        cancelText: qsTr("Cancel")
        destructiveText: qsTr("Remove from my account")
        onCancelled: rowModel.confirmLost = false
        onDestructive: rowModel.removeLost()
    }
}
