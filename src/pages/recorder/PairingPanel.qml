import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The pairing panel: the two steps and the recorders found, then the pairing, its success or
// its failure, as the manager's step says. Made when shown; it searches from then on.
PageSection {
    id: panel
    objectName: "pairingPanel"
    property bool closable: false
    property alias shown: panelModel.shown
    readonly property PairingPanelModel model: panelModel
    signal closed()

    title: qsTr("Pair a recorder")
    accessory: LinkButton {
        visible: panel.closable
        text: qsTr("Cancel")
        onClicked: {
            panelModel.cancel()
            panel.closed()
        }
    }

    PairingPanelModel { id: panelModel }

    readonly property bool searchingShown: panelModel.step === "idle" || panelModel.step === "searching"

    Column {
        width: parent.width
        spacing: 18
        topPadding: 18

        KitText {
            objectName: "bluetoothLine"
            visible: panel.searchingShown && panelModel.bluetoothLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: panelModel.bluetoothLine
            font: Typography.ui(13, Typography.Regular)
            color: Colors.inkMuted
        }

        Repeater {
            model: panel.searchingShown && panelModel.bluetoothLine.length === 0 ? [panelModel.stepOne, panelModel.stepTwo] : []
            delegate: Row {
                required property string modelData
                required property int index
                width: parent.width
                spacing: 12
                Rectangle {
                    width: 22
                    height: 22
                    radius: 11
                    color: Colors.accentWash
                    KitText {
                        anchors.centerIn: parent
                        text: index + 1
                        font: Typography.ui(12, Typography.Semibold)
                        color: Colors.accent
                    }
                }
                KitText {
                    width: parent.width - 34
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData
                    wrapMode: Text.Wrap
                    font: Typography.ui(14, Typography.Regular)
                    color: Colors.inkSoft
                }
            }
        }

        Row {
            objectName: "searchingLine"
            visible: panel.searchingShown && panelModel.bluetoothLine.length === 0 && panelModel.candidates.length === 0
            x: 34
            spacing: 10
            SayvoBusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 18
                implicitHeight: 18
                running: parent.visible
            }
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Looking for recorders in pairing mode…")
                font: Typography.ui(13, Typography.Regular)
                color: Colors.inkMuted
            }
        }

        Column {
            objectName: "candidates"
            visible: panel.searchingShown && panelModel.bluetoothLine.length === 0 && panelModel.candidates.length > 0
            x: 34
            width: parent.width - 34
            spacing: 8
            Repeater {
                model: panelModel.candidates
                delegate: Rectangle {
                    required property var modelData
                    width: parent.width
                    height: candidateRow.height + 20
                    radius: 12
                    color: "transparent"
                    border.width: 1
                    border.color: Colors.accentLine
                    Row {
                        id: candidateRow
                        x: 14
                        y: 10
                        width: parent.width - 28
                        spacing: 14
                        Item {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: smallRecorder.implicitHeight
                            RecorderIllustration {
                                id: smallRecorder
                                anchors.centerIn: parent
                                lit: true
                                size: 0.4
                            }
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 18 - pairButton.width - 28
                            spacing: 2
                            KitText {
                                text: modelData.name
                                textFormat: Text.PlainText
                                font: Typography.ui(14, Typography.Semibold)
                                color: Colors.ink
                            }
                            KitText {
                                text: modelData.proximity
                                font: Typography.ui(12, Typography.Regular)
                                color: Colors.inkMuted
                            }
                        }
                        SayvoButton {
                            id: pairButton
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Pair")
                            onClicked: panelModel.pair(modelData.id)
                        }
                    }
                }
            }
        }

        Row {
            visible: panelModel.step === "pairing"
            spacing: 10
            SayvoBusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 18
                implicitHeight: 18
                running: parent.visible
            }
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: panelModel.pairingLine
                textFormat: Text.PlainText
                font: Typography.ui(13, Typography.Regular)
                color: Colors.inkSoft
            }
        }

        Row {
            visible: panelModel.step === "paired"
            spacing: 8
            SayvoIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark"
                size: 16
                color: "#2e9e5b"
            }
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: panelModel.pairedLine
                textFormat: Text.PlainText
                font: Typography.ui(14, Typography.Medium)
                color: "#2e9e5b"
            }
        }

        Column {
            visible: panelModel.step === "failed"
            width: parent.width
            spacing: 12
            Row {
                width: parent.width
                spacing: 8
                SayvoIcon {
                    name: "exclamationmark.triangle.fill"
                    size: 15
                    color: Colors.warning
                }
                KitText {
                    width: parent.width - 23
                    text: panelModel.failureMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Typography.ui(13, Typography.Regular)
                    color: Colors.warning
                }
            }
            SayvoButton {
                kind: ButtonKind.Secondary
                text: qsTr("Try again")
                onClicked: panelModel.tryAgain()
            }
        }
    }
}
