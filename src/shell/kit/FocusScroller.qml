import QtQuick

// Keeps the item with keyboard focus in view: when focus moves to an item inside the
// flickable's content that lies (partly) outside the visible band, the content scrolls just
// enough to show it with a small margin.
Item {
    id: scroller
    required property Flickable flickable
    property real margin: 16
    readonly property Item focusedItem: flickable.Window.activeFocusItem

    width: 0
    height: 0
    visible: false
    onFocusedItemChanged: reveal(focusedItem)

    function inside(item) {
        for (let p = item; p; p = p.parent) {
            if (p === flickable.contentItem)
                return true
        }
        return false
    }

    function reveal(item) {
        if (!item || !inside(item))
            return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        const first = flickable.originY
        const last = Math.max(first, flickable.originY + flickable.contentHeight - flickable.height)
        if (top < flickable.contentY)
            flickable.contentY = Math.max(first, Math.min(last, top))
        else if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.max(first, Math.min(last, bottom - flickable.height))
    }
}
