import QtQuick
import QtQuick.Controls.Basic
import QtQml.Models
import Sayvo.Shell

// The currency the prices are shown in, as a pill; a click lists every currency offered.
KitButton {
    id: pill
    focusRadius: height / 2
    property var model

    hoverEnabled: true
    leftPadding: 11
    rightPadding: 11
    topPadding: 5
    bottomPadding: 5
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: model ? model.currencyAccessibleName : ""

    contentItem: Row {
        spacing: 5
        KitText {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.model ? pill.model.displayCurrency : ""
            font: Typography.ui(13, Typography.Semibold)
            color: Colors.ink
        }
        SayvoIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            size: 9
            color: Colors.ink
        }
    }
    background: Rectangle {
        radius: height / 2
        color: Colors.white
        border.width: 1
        border.color: Colors.accentLine
    }

    readonly property alias currencyMenu: menu
    onClicked: menu.open()

    SayvoMenu {
        id: menu
        objectName: "currencyMenu"
        property MenuTypeAhead typeAhead: MenuTypeAhead { menu: pill.currencyMenu }
        y: pill.height + 4
        Instantiator {
            model: pill.model ? pill.model.currencyMenu : []
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
            delegate: SayvoMenuItem {
                required property var modelData
                text: modelData.label
                Accessible.name: text
                checkable: true
                checked: modelData.checked
                onTriggered: pill.model.pickCurrency(modelData.code)
            }
        }
    }
}
