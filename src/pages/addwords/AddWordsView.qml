import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The Add words page: the currency, the packs, a custom amount with its price and how long
// it lasts, the Buy button and the line that follows the purchase.
Page {
    id: page
    objectName: "addWordsPage"
    title: qsTr("Add words")
    subtitle: qsTr("Pay once for as many words as you need. They never expire, and nothing renews.")

    AddWordsModel { id: words }
    property alias model: words

    // Never loaded: the failure in place of the content.
    Row {
        objectName: "loadFailure"
        visible: words.body === AddWordsModel.Failed
        spacing: 6
        SayvoIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle.fill"
            size: 13
            color: failureText.color
        }
        KitText {
            id: failureText
            anchors.verticalCenter: parent.verticalCenter
            text: words.errorMessage
            font: Typography.ui(13, Typography.Regular)
            color: Colors.failureRed
        }
    }
    SayvoBusyIndicator {
        objectName: "loadingSpinner"
        visible: words.body === AddWordsModel.Loading
        running: visible
        width: 28
        height: 28
    }

    // The packs.
    Column {
        objectName: "packsBlock"
        visible: words.body === AddWordsModel.Terms
        width: parent.width
        spacing: 14

        Row {
            spacing: 8
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Prices in")
                font: Typography.ui(13, Typography.Regular)
                color: Colors.inkMuted
            }
            CurrencyPill {
                anchors.verticalCenter: parent.verticalCenter
                model: words
            }
        }
        Row {
            id: packRow
            width: parent.width
            spacing: 12
            Repeater {
                model: words.packs
                delegate: PackCard {
                    objectName: "packCard"
                    required property var modelData
                    width: (packRow.width - packRow.spacing * 2) / 3
                    wordsText: modelData.wordsText
                    price: modelData.price
                    duration: modelData.duration
                    selected: modelData.selected
                    accessibleName: modelData.accessibleName
                    // Through the page: inside the card a bare name may be one of the card's own.
                    onClicked: page.model.pickPack(modelData.words)
                }
            }
        }
    }

    PageSection {
        objectName: "customAmount"
        visible: words.body === AddWordsModel.Terms
        title: qsTr("Or choose your own amount")

        Item { width: 1; height: 18 }
        Item {
            width: parent.width
            height: Math.max(stepper.height, priceColumn.height)
            Row {
                id: stepper
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                StepButton {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "minus"
                    enabled: words.canStepDown
                    onPressed: words.pressStep(-1)
                    onReleased: words.releaseStep()
                    onCanceled: words.releaseStep()
                }
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(190, amount.implicitWidth)
                    height: amount.implicitHeight
                    RollingNumber {
                        id: amount
                        objectName: "amount"
                        anchors.centerIn: parent
                        text: words.amountText
                        font: Typography.serif(30, Typography.Semibold)
                        color: Colors.ink
                    }
                }
                StepButton {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "plus"
                    enabled: words.canStepUp
                    onPressed: words.pressStep(1)
                    onReleased: words.releaseStep()
                    onCanceled: words.releaseStep()
                }
            }
            Column {
                id: priceColumn
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Row {
                    anchors.right: parent.right
                    spacing: 6
                    KitText {
                        objectName: "priceAbout"
                        visible: words.showsAbout
                        // On the price's first baseline.
                        topPadding: Math.max(0, bigPriceMetrics.ascent - aboutMetrics.ascent)
                        text: qsTr("about")
                        font: Typography.ui(13, Typography.Regular)
                        color: Colors.inkMuted
                        FontMetrics { id: aboutMetrics; font: Typography.ui(13, Typography.Regular) }
                        FontMetrics { id: bigPriceMetrics; font: Typography.serif(30, Typography.Semibold) }
                    }
                    RollingNumber {
                        id: bigPrice
                        objectName: "price"
                        text: words.price
                        font: Typography.serif(30, Typography.Semibold)
                        color: Colors.accent
                    }
                }
                KitText {
                    anchors.right: parent.right
                    visible: text.length > 0
                    text: words.duration
                    font: Typography.ui(12, Typography.Regular)
                    color: Colors.inkMuted
                }
            }
        }
        Item { width: 1; height: 26 }
        SayvoButton {
            objectName: "buyButton"
            kind: ButtonKind.Primary
            fullWidth: true
            text: words.buyLabel
            enabled: words.canBuy
            onClicked: words.startCheckout()
        }
        Item { width: 1; height: 12 }
        Row {
            objectName: "statusLine"
            visible: words.statusKind !== AddWordsModel.NoStatus
            width: parent.width
            spacing: 6
            SayvoIcon {
                visible: name.length > 0
                y: 1
                name: words.statusSymbol
                size: 13
                color: words.statusColor
            }
            KitText {
                width: parent.width - (words.statusSymbol.length > 0 ? 19 : 0)
                text: words.statusText
                font: Typography.ui(13, Typography.Regular)
                color: words.statusColor
                wrapMode: Text.Wrap
            }
        }
        Item { width: 1; height: 18 }
        KitText {
            id: finePrint
            objectName: "finePrint"
            width: parent.width
            text: words.finePrint
            font: Typography.ui(12, Typography.Regular)
            color: Colors.inkFaint
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(finePrintMetrics.lineSpacing) + 3
            FontMetrics { id: finePrintMetrics; font: finePrint.font }
        }
    }
}
