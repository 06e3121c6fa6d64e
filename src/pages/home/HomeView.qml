import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The Home page: the hero band with the header and today's numbers, then the dictation
// history by day. The list recycles its rows; what a row shows and keeps is in the model.
ListView {
    id: page
    objectName: "homePage"
    readonly property HomeModel model_: home

    HomeModel { id: home }

    // One menu for the page, made the first time "Clear" is pressed (a menu costs more to
    // make than the rest of the page's first frame).
    property Menu clearMenu: null
    Component {
        id: clearMenuComponent
        SayvoMenu {
            id: clearMenuItems
            objectName: "clearMenuPopup"
            property MenuTypeAhead typeAhead: MenuTypeAhead { menu: clearMenuItems }
            SayvoMenuItem { text: "Older than 7 days"; Accessible.name: text; onTriggered: home.clear(7) }
            SayvoMenuItem { text: "Older than 14 days"; Accessible.name: text; onTriggered: home.clear(14) }
            SayvoMenuItem { text: "Older than 30 days"; Accessible.name: text; onTriggered: home.clear(30) }
            SayvoMenuSeparator {}
            SayvoMenuItem {
                text: "Everything"
                Accessible.name: text
                destructive: true
                onTriggered: home.clear(0)
            }
        }
    }
    function openClearMenu(button) {
        if (!clearMenu)
            clearMenu = clearMenuComponent.createObject(page)
        clearMenu.popup(button, 0, button.height)
    }

    model: home
    clip: true
    reuseItems: true
    cacheBuffer: 400
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    FocusScroller { flickable: page }

    header: Column {
        width: page.width
        HeroBand {
            id: hero
            width: parent.width
            height: 380
            rotateEvery: 150000

            Column {
                x: 52
                y: 62
                KitText {
                    objectName: "dateLine"
                    text: home.dateLine
                    font: Typography.ui(13, Typography.Regular)
                    color: Colors.inkMuted
                }
                Item { width: 1; height: 10 }
                // Up to where the picture starts, the greeting shrinks to fit a long name
                // rather than run into it or cut a word.
                KitText {
                    objectName: "greeting"
                    width: Math.max(260, hero.imageRect.x - 52 - 24)
                    text: home.greeting
                    font: Typography.display(58, Typography.Medium)
                    wrapMode: Text.NoWrap
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 26
                    elide: Text.ElideRight
                }
                Item { width: 1; height: 16 }
                Text {
                    id: hint
                    width: 390
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    text: home.hintMarkup
                    font: Typography.ui(15, Typography.Regular)
                    color: Colors.inkSoft
                    lineHeightMode: Text.FixedHeight
                    lineHeight: hintMetrics.height + 4
                    FontMetrics { id: hintMetrics; font: hint.font }
                }
                Item { width: 1; height: 34 }
                Row {
                    objectName: "statsStrip"
                    spacing: 34
                    // Numbers too long for the room beside the picture draw the strip smaller.
                    transformOrigin: Item.TopLeft
                    scale: Math.min(1, Math.max(260, hero.imageRect.x - 52 - 24) / Math.max(1, implicitWidth))
                    Repeater {
                        // A count, not an array of texts: the cells stay when the numbers
                        // change, so they can roll their digits.
                        model: 3
                        Column {
                            required property int index
                            readonly property var modelData: [
                                { number: home.wordsText, label: home.wordsLabel },
                                { number: home.dictationsText, label: home.dictationsLabel },
                                { number: home.minutesText, label: "minutes spoken" }
                            ][index]
                            spacing: 6
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.number + " " + modelData.label
                            Item {
                                width: number.implicitWidth
                                height: number.implicitHeight
                                RollingNumber {
                                    id: number
                                    text: home.statsKnown ? modelData.number : "000"
                                    font: Typography.serif(42, Typography.Semibold)
                                    color: Colors.accent
                                    opacity: home.statsKnown ? 1 : 0
                                }
                                Rectangle {
                                    visible: !home.statsKnown
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: number.implicitWidth
                                    height: 30
                                    radius: 6
                                    color: Colors.surfaceDim
                                }
                            }
                            Item {
                                width: label.implicitWidth
                                height: label.implicitHeight
                                KitText {
                                    id: label
                                    text: modelData.label
                                    font: Typography.ui(12, Typography.Regular)
                                    color: Colors.inkMuted
                                    opacity: home.statsKnown ? 1 : 0
                                }
                                Rectangle {
                                    visible: !home.statsKnown
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: label.implicitWidth
                                    height: 10
                                    radius: 3
                                    color: Colors.surfaceDim
                                }
                            }
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 4 }
    }

    // A new dictation fades in on top (0.25 s), a deleted one fades out (0.2 s), and the rows
    // below move with them. Older pages appended at the end come in without animation.
    add: Transition {
        id: addTransition
        NumberAnimation {
            property: "opacity"
            from: addTransition.ViewTransition.index === 0 ? 0 : 1
            to: 1
            duration: addTransition.ViewTransition.index === 0 ? 250 : 0
            easing.type: Easing.OutQuad
        }
    }
    addDisplaced: Transition {
        NumberAnimation { property: "y"; duration: 250; easing.type: Easing.OutQuad }
    }
    remove: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: 200; easing.type: Easing.OutQuad }
    }
    removeDisplaced: Transition {
        NumberAnimation { property: "y"; duration: 200; easing.type: Easing.OutQuad }
    }

    delegate: Item {
        id: entry
        // A recycled row may be one that faded out on its removal: it comes back whole.
        ListView.onReused: {
            entry.opacity = 1
            dictationRow.animateHeight = false
        }
        required property int index
        required property string recordingId
        required property string time
        required property string transcript
        required property bool hasHeard
        required property string heard
        required property string details
        required property bool startsDay
        required property bool endsDay
        required property bool firstGroup
        required property string dayLabel
        required property bool expanded
        required property bool copied

        width: page.width
        height: column.height

        Column {
            id: column
            x: 52
            width: Math.max(0, entry.width - 104)

            Item { visible: entry.startsDay && !entry.firstGroup; width: 1; height: 28 }
            Item {
                objectName: "dayHeading"
                visible: entry.startsDay
                width: parent.width
                height: visible ? headingText.height + 11 : 0
                KitText {
                    id: headingText
                    text: entry.dayLabel
                    font: Typography.ui(13, Typography.Semibold)
                }
                Row {
                    visible: entry.firstGroup
                    anchors.right: parent.right
                    anchors.verticalCenter: headingText.verticalCenter
                    spacing: 14
                    KitText {
                        objectName: "notice"
                        anchors.baseline: clearButton.baseline
                        text: home.notice
                        font: Typography.ui(12, Typography.Regular)
                        color: Colors.inkMuted
                        opacity: home.notice.length > 0 ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 200 } }
                    }
                    LinkButton {
                        id: clearButton
                        objectName: "clearMenu"
                        text: "Clear"
                        font: Typography.ui(13, Typography.Regular)
                        onClicked: page.openClearMenu(clearButton)
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Colors.surfaceDim
                }
            }
            DictationRow {
                id: dictationRow
                objectName: "dictationRow"
                width: parent.width
                time: entry.time
                transcript: entry.transcript
                hasHeard: entry.hasHeard
                heard: entry.heard
                details: entry.details
                expanded: entry.expanded
                copied: entry.copied
                isLast: entry.endsDay
                onToggle: home.toggleExpanded(entry.recordingId)
                onCopyPressed: home.copy(entry.recordingId)
                onDeletePressed: home.deleteRecording(entry.recordingId)
            }
        }
    }

    footer: Item {
        width: page.width
        height: footerColumn.height + 40

        Column {
            id: footerColumn
            x: 52
            width: Math.max(0, parent.width - 104)

            // "Show earlier", below the list while older pages exist.
            KitButton {
                objectName: "showEarlier"
                visible: home.contentState === HomeModel.List && home.loads.hasMore
                width: parent.width
                height: visible ? earlierLabel.height + 12 + 28 : 0
                enabled: !home.loads.isLoading
                onClicked: home.showEarlier()
                background: null
                contentItem: Item {
                    Row {
                        id: earlierLabel
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 34
                        spacing: 8
                        SayvoBusyIndicator {
                            visible: home.loads.isLoading
                            width: 16
                            height: 16
                            padding: 0
                            running: visible
                        }
                        KitText {
                            text: "Show earlier"
                            font: Typography.ui(13, Typography.Medium)
                            color: Colors.accent
                        }
                    }
                }
            }
            Item {
                visible: home.contentState === HomeModel.Spinner
                width: parent.width
                height: visible ? 96 : 0
                SayvoBusyIndicator {
                    objectName: "loadingSpinner"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    padding: 0
                    running: parent.visible
                }
            }
            StateCard {
                objectName: "errorCard"
                visible: home.contentState === HomeModel.ErrorCard
                width: parent.width
                title: "Couldn't load your dictations"
                message: home.loads.loadError
                button: "Try again"
                onAction: home.load()
            }
            StateCard {
                objectName: "emptyCard"
                visible: home.contentState === HomeModel.EmptyCard
                width: parent.width
                title: "Nothing here yet"
                message: "Your dictations will show up here as soon as you make one."
            }
        }
    }
}
