import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The Vocabulary page: the add field, the words as chips in wrapping rows, the save status.
Page {
    id: page
    objectName: "vocabularyPage"
    readonly property VocabularyModel model_: vocabulary
    title: qsTr("Vocabulary")
    subtitle: qsTr("Names, brands, places and jargon that Sayvo should always spell your way.")

    VocabularyModel { id: vocabulary }
    Component.onCompleted: vocabulary.loadIfNeeded()

    Column {
        width: parent.width
        spacing: 8

        Row {
            spacing: 10
            SayvoTextField {
                id: field
                objectName: "wordField"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(200, page.width > 0 ? Math.min(460, parent.parent.width - addButton.width - 10) : 300)
                placeholderText: qsTr("Add a word, or several separated by commas")
                text: vocabulary.newWord
                onTextEdited: vocabulary.newWord = text
                onAccepted: vocabulary.addWords()
                Connections {
                    target: vocabulary
                    function onNewWordChanged() {
                        if (field.text !== vocabulary.newWord)
                            field.text = vocabulary.newWord
                    }
                }
            }
            SayvoButton {
                id: addButton
                objectName: "addButton"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Add")
                enabled: vocabulary.canAdd
                onClicked: vocabulary.addWords()
            }
        }
        KitText {
            text: qsTr("For example: mycrew, Kubernetes, Kivan, Koramangala")
            font: Typography.ui(12, Typography.Regular)
            color: Colors.inkFaint
        }
    }

    PageSection {
        title: qsTr("Your words")
        accessory: Row {
            spacing: 12
            baselineOffset: countText.y + countText.baselineOffset
            StatusText {
                anchors.verticalCenter: parent.verticalCenter
                kind: vocabulary.statusKind
                message: vocabulary.statusMessage
            }
            KitText {
                id: countText
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: vocabulary.countText
                font: Typography.ui(12, Typography.Regular)
                color: Colors.inkFaint
            }
        }

        Item { width: 1; height: 18 }

        Row {
            visible: !vocabulary.isLoaded && vocabulary.hasLoadError
            spacing: 12
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: vocabulary.loadError
                font: Typography.ui(13, Typography.Regular)
                color: Colors.inkMuted
            }
            LinkButton {
                objectName: "tryAgain"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Try again")
                onClicked: vocabulary.retryLoad()
            }
        }
        SayvoBusyIndicator {
            visible: !vocabulary.isLoaded && !vocabulary.hasLoadError
            running: visible
            implicitWidth: 22
            implicitHeight: 22
        }
        KitText {
            visible: vocabulary.isLoaded && vocabulary.count === 0
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Nothing yet. Try your own name, your company, or the apps and people you talk about most.")
            font: Typography.ui(13.5, Typography.Regular)
            color: Colors.inkMuted
            lineHeightMode: Text.FixedHeight
            lineHeight: emptyMetrics.height + 3
            FontMetrics { id: emptyMetrics; font: Typography.ui(13.5, Typography.Regular) }
        }
        FlowLayout {
            id: flow
            objectName: "wordFlow"
            visible: vocabulary.isLoaded && vocabulary.count > 0
            spacing: 8
            availableWidth: parent.width
            Repeater {
                model: vocabulary
                WordChip {
                    required property string word
                    required property bool learned
                    text: word
                    isLearned: learned
                    maximumWidth: flow.width
                    onRemove: vocabulary.removeWord(word)
                }
            }
        }
        Item { visible: flow.visible && vocabulary.hasLearned; width: 1; height: 14 }
        Row {
            visible: flow.visible && vocabulary.hasLearned
            spacing: 6
            SayvoIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkles"
                color: Colors.accent
                size: 12
            }
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Learned from your corrections. Remove any that Sayvo got wrong.")
                font: Typography.ui(12, Typography.Regular)
                color: Colors.inkFaint
            }
        }
    }
}
