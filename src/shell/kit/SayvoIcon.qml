import QtQuick
import Sayvo.Shell

// One of our symbol drawings, by its symbol name, in one colour.
Image {
    id: icon
    property string name
    property color color: Colors.ink
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    source: name.length > 0 ? Kit.iconUrl(name, color) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    Accessible.ignored: true
}
