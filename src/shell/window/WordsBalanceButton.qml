import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The word balance at the foot of the sidebar: how long the words last and a short second
// line; a click opens the popover beside it, towards the page. Drawn only while the account
// is known.
KitButton {
    id: button
    objectName: "balanceButton"

    WordsBalanceModel {
        id: balance
    }
    property alias model: balance

    visible: balance.isShown
    hoverEnabled: true
    padding: 10
    implicitHeight: visible ? contentItem.implicitHeight + topPadding + bottomPadding : 0
    Accessible.role: Accessible.Button
    Accessible.name: balance.accessibilityLabel
    Accessible.description: balance.accessibilityHint

    contentItem: Column {
        spacing: 5
        KitText {
            objectName: "balanceDescription"
            width: parent.width
            text: balance.description
            font: Typography.serif(21, Typography.Semibold)
            color: balance.descriptionColor
            wrapMode: Text.Wrap
        }
        KitText {
            objectName: "balanceShortLabel"
            width: parent.width
            text: balance.shortLabel
            font: Typography.ui(12, Typography.Regular)
            color: Colors.inkMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    background: Rectangle {
        radius: 10
        color: button.hovered || balance.showsPopover ? Colors.surface : "transparent"
    }

    onClicked: balance.toggle()

    WordsPopover {
        id: popover
        objectName: "wordsPopover"
        // Beside the button's trailing edge, its foot level with the button's.
        x: button.width + 12
        y: button.height - height
        headline: balance.headline
        headlineColor: balance.headlineColor
        sentence: balance.paceSentence
        onAddWords: balance.openAddWords()
        onAboutToShow: openedByKeyboard = button.visualFocus
        onClosed: {
            balance.showsPopover = false
            // Opened from the keyboard, focus goes back to the button once the popup has
            // settled its own focus.
            if (openedByKeyboard)
                Qt.callLater(() => button.forceActiveFocus(Qt.TabFocusReason))
        }
    }
    // Another section chosen (by a row or its key) takes the popover away with the page.
    Connections {
        target: Content
        function onSelectionChanged() { balance.showsPopover = false }
    }
    Connections {
        target: balance
        function onShowsPopoverChanged() {
            if (balance.showsPopover)
                popover.open()
            else
                popover.close()
        }
    }
}
