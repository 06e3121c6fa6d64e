import QtQuick
import QtQuick.Layouts
import Sayvo.Shell
import Sayvo.Pages

// The account card: who is signed in, the balance with its pace, and "Add more words".
Rectangle {
    id: root
    property AccountCardModel card

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight
    radius: 14
    color: Colors.white
    border.width: 1
    border.color: Colors.accentLine

    Column {
        id: column
        width: parent.width

        RowLayout {
            width: parent.width
            spacing: 14
            Item { Layout.preferredWidth: 6; Layout.preferredHeight: 1 } // with the spacing: 20 of padding
            Rectangle {
                Layout.topMargin: 20
                Layout.bottomMargin: 20
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 22
                color: Colors.accentWash
                KitText {
                    objectName: "avatarText"
                    anchors.centerIn: parent
                    text: root.card ? root.card.initial : ""
                    font: Typography.display(22, Typography.Medium)
                    color: Colors.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.rightMargin: 20
                spacing: 3
                KitText {
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: root.card ? root.card.title : ""
                    font: Typography.ui(15, Typography.Semibold)
                    color: Colors.ink
                }
                TextEdit {
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: root.card ? root.card.email : " "
                    font: Typography.ui(13, Typography.Regular)
                    color: Colors.inkMuted
                    selectionColor: Colors.accentLine
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Colors.surfaceDim
        }
        RowLayout {
            width: parent.width
            spacing: 20
            Item { Layout.preferredWidth: 0; Layout.preferredHeight: 1 }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.bottomMargin: 20
                spacing: 5
                KitText {
                    objectName: "balanceHeadline"
                    Layout.fillWidth: true
                    text: root.card ? root.card.balanceHeadline : ""
                    // Lining figures: the display face's old-style zero reads as a letter o.
                    font: Typography.serif(28, Typography.Semibold)
                    color: root.card && root.card.headlineWarns ? Colors.warning : Colors.ink
                }
                KitText {
                    objectName: "paceLine"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: root.card ? root.card.paceLine : ""
                    font: Typography.ui(13, Typography.Regular)
                    color: Colors.inkMuted
                }
            }
            SayvoButton {
                objectName: "addWordsButton"
                Layout.rightMargin: 20
                kind: ButtonKind.Primary
                text: qsTr("Add more words")
                onClicked: root.card.addMoreWords()
            }
        }
    }
}
