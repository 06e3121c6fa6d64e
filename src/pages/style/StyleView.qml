import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The Style page: the cleanup level, a writing style per kind of application, the script of
// Indian languages and the user's own instructions. Every pick saves at once.
Page {
    id: page
    objectName: "stylePage"
    title: qsTr("Style")
    subtitle: qsTr("How Sayvo writes, depending on where you're dictating. It notices which app you're in when you start talking.")

    StyleModel { id: style }
    Component.onCompleted: style.loadOnAppear()

    PageSection {
        title: qsTr("Cleanup")
        accessory: StatusText {
            kind: style.statusKind
            message: style.statusMessage
        }

        Item { width: 1; height: 18 }
        Column {
            width: parent.width
            spacing: 14
            enabled: style.isLoaded

            Row {
                id: cards
                width: parent.width
                spacing: 10
                Repeater {
                    model: style.cleanupCards
                    CleanupCard {
                        required property int index
                        required property var modelData
                        width: (cards.width - 30) / 4
                        height: Math.max(128, cards.tallest)
                        title: modelData.title
                        summary: modelData.summary
                        isSelected: index === style.cleanup
                        onSelect: style.selectCleanup(index)
                    }
                }
                // The cards share the height of the tallest summary.
                readonly property real tallest: {
                    let h = 0
                    for (let i = 0; i < children.length; ++i)
                        if (children[i].contentHeight !== undefined)
                            h = Math.max(h, children[i].contentHeight)
                    return h
                }
            }

            Rectangle {
                width: parent.width
                height: samples.height + 32
                radius: 12
                color: Colors.canvas
                border.width: 1
                border.color: Colors.surfaceDim
                Column {
                    id: samples
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 10
                    SampleBlock {
                        width: parent.width
                        label: qsTr("You say")
                        sentence: style.spokenSample
                        spoken: true
                    }
                    SampleBlock {
                        width: parent.width
                        label: qsTr("Sayvo writes")
                        sentence: style.writtenSample
                    }
                }
            }
        }
    }

    PageSection {
        title: qsTr("Writing style by app")

        Item { visible: style.isVerbatim; width: 1; height: 14 }
        KitText {
            visible: style.isVerbatim
            width: parent.width
            wrapMode: Text.Wrap
            text: style.stylesNote
            font: Typography.ui(12.5, Typography.Regular)
            color: Colors.inkMuted
        }
        Item { width: 1; height: style.hasStyles ? 0 : 18 }
        Row {
            visible: !style.hasStyles && style.hasLoadError
            spacing: 12
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: style.loadError
                textFormat: Text.PlainText
                font: Typography.ui(13, Typography.Regular)
                color: Colors.inkMuted
            }
            LinkButton {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Try again")
                font: Typography.ui(13, Typography.Regular)
                onClicked: style.retryLoad()
            }
        }
        SayvoBusyIndicator {
            visible: !style.hasStyles && !style.hasLoadError
            running: visible
            implicitWidth: 22
            implicitHeight: 22
        }
        Column {
            visible: style.hasStyles
            width: parent.width
            opacity: style.isVerbatim ? 0.45 : 1
            enabled: !style.isVerbatim
            Repeater {
                model: style.groups
                AppGroupRow {
                    required property int index
                    required property var modelData
                    width: parent.width
                    group: index
                    title: modelData.title
                    fallback: modelData.fallback
                    apps: modelData.apps
                    trailing: modelData.trailing
                    styleIndex: style.hasStyles ? style.styles[index] : 1
                    styleTitles: style.styleTitles
                    sample: style.sample(index, styleIndex)
                    isLast: index === 4
                    onChange: s => style.selectStyle(index, s)
                }
            }
        }
    }

    PageSection {
        title: qsTr("Indian languages")

        Item { width: 1; height: 14 }
        KitText {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("How Hindi and other Indian languages are written out. English always stays English.")
            font: Typography.ui(12.5, Typography.Regular)
            color: Colors.inkMuted
        }
        Item { width: 1; height: 4 }
        Repeater {
            model: style.scripts
            ScriptRow {
                required property int index
                required property var modelData
                width: parent.width
                enabled: style.isLoaded
                title: modelData.title
                sample: modelData.sample
                isSelected: index === style.selectedScript
                isLast: index === 2
                onSelect: style.selectScript(index)
            }
        }
    }

    InstructionsSection {
        isActive: !style.isVerbatim
    }
}
