import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The Recorder page: the band with the drawn recorder, the Bluetooth banner, the pairing
// panel, a row per recorder and how to use it.
Flickable {
    id: page
    objectName: "recorderPage"
    readonly property RecorderPageModel model: pageModel

    RecorderPageModel { id: pageModel }

    contentWidth: width
    contentHeight: content.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
    FocusScroller { flickable: page }

    Column {
        id: content
        width: page.width

        HeroBand {
            width: parent.width
            height: 340
            rotateEvery: 150000
            Row {
                x: 52
                y: 62
                spacing: 34
                Column {
                    KitText {
                        text: qsTr("Sayvo Recorder")
                        font: Typography.display(52, Typography.Medium)
                        color: Colors.ink
                    }
                    Item { width: 1; height: 14 }
                    KitText {
                        id: intro
                        width: 380
                        text: pageModel.introText
                        wrapMode: Text.Wrap
                        font: Typography.ui(15, Typography.Regular)
                        lineHeightMode: Text.FixedHeight
                        lineHeight: introMetrics.height + 4
                        color: Colors.inkSoft
                        FontMetrics { id: introMetrics; font: intro.font }
                    }
                }
                Item {
                    width: bigRecorder.implicitWidth
                    height: bigRecorder.implicitHeight + 10
                    RecorderIllustration {
                        id: bigRecorder
                        y: 10
                        lit: pageModel.lit
                        size: 1.6
                    }
                }
            }
        }

        Column {
            x: 52
            width: Math.max(0, Math.min(680, page.width - 104))
            spacing: 40
            topPadding: 40
            bottomPadding: 56

            PageSection {
                objectName: "bluetoothBanner"
                visible: pageModel.bannerShown
                width: parent.width
                title: qsTr("Bluetooth is off for Sayvo")
                Item {
                    width: parent.width
                    height: bannerRow.height + 30
                    Row {
                        id: bannerRow
                        y: 15
                        width: parent.width
                        spacing: 16
                        KitText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - openButton.width - 16
                            text: pageModel.bannerText
                            wrapMode: Text.Wrap
                            font: Typography.ui(13, Typography.Regular)
                            color: Colors.inkMuted
                        }
                        SayvoButton {
                            id: openButton
                            anchors.verticalCenter: parent.verticalCenter
                            kind: ButtonKind.Secondary
                            text: qsTr("Open Settings")
                            onClicked: pageModel.openBluetoothSettings()
                        }
                    }
                }
                KitText {
                    objectName: "settingsMissing"
                    visible: text.length > 0
                    width: parent.width
                    bottomPadding: 15
                    text: pageModel.settingsMissingText
                    wrapMode: Text.Wrap
                    font: Typography.ui(12.5, Typography.Regular)
                    color: Colors.warning
                }
            }

            Loader {
                objectName: "pairingPanelLoader"
                width: parent.width
                active: pageModel.pairingShown
                visible: active
                sourceComponent: PairingPanel {
                    width: parent ? parent.width : 0
                    closable: pageModel.pairingClosable
                    shown: pageModel.pairingShown
                    onClosed: pageModel.showPairing = false
                }
            }

            PageSection {
                objectName: "yourRecorders"
                visible: pageModel.recordersShown
                width: parent.width
                title: pageModel.recordersTitle
                accessory: LinkButton {
                    visible: pageModel.pairAnotherShown
                    text: qsTr("Pair another")
                    onClicked: pageModel.showPairing = true
                }
                Repeater {
                    model: pageModel.deviceIds
                    delegate: DeviceRow {
                        required property string modelData
                        required property int index
                        width: parent ? parent.width : 0
                        deviceId: modelData
                        isLast: index === pageModel.deviceIds.length - 1
                    }
                }
            }

            PageSection {
                width: parent.width
                title: qsTr("How to use it")
                Repeater {
                    model: pageModel.gestureRows
                    delegate: GestureRow {
                        required property var modelData
                        required property int index
                        width: parent ? parent.width : 0
                        symbol: modelData.symbol
                        title: modelData.title
                        detail: modelData.detail
                        isLast: index === pageModel.gestureRows.length - 1
                    }
                }
            }
        }
    }
}
