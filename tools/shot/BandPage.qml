import QtQuick
import Sayvo.Shell

// A page with a hero band at its head, as the Home page will carry one.
Item {
    Rectangle { anchors.fill: parent; color: Colors.white }
    HeroBand {
        id: band
        width: parent.width
        height: 380
        Column {
            x: 52
            y: 62
            spacing: 10
            KitText {
                text: "Good morning, Ana"
                font: Typography.display(58, Typography.Medium)
            }
            KitText {
                text: "Hold Right Alt anywhere to dictate."
                font: Typography.ui(15, Typography.Regular)
                color: Colors.inkSoft
            }
        }
    }
    KitText {
        x: 52
        y: band.height + 20
        text: "The page continues below the band."
        color: Colors.inkMuted
    }
}
