import QtQuick
import Sayvo.Shell

// The page of the selected section. A new selection creates its page afresh (the old one
// and everything it held goes away); nothing else re-creates it.
Item {
    id: area
    readonly property Item page: loader.item

    Loader {
        id: loader
        objectName: "pageLoader"
        anchors.fill: parent
    }

    function load() {
        loader.setSource(Content.pageUrl, Content.pageProperties)
    }
    Component.onCompleted: load()
    Connections {
        target: Content
        function onSelectionChanged() { area.load() }
    }
}
