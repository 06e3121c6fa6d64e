import QtQuick
import Sayvo.Shell

// Every control of the page kit in its states, on one page.
Page {
    title: "Page kit"
    subtitle: "Every control of the kit, in each of its states. The subtitle wraps within five hundred and twenty pixels and never stretches the column."

    PageSection {
        title: "Buttons"
        accessory: StatusText { kind: SaveStatus.Saved }
        Flow {
            width: parent.width
            spacing: 12
            topPadding: 16
            bottomPadding: 16
            SayvoButton { text: "Primary"; kind: ButtonKind.Primary }
            SayvoButton { text: "Secondary"; kind: ButtonKind.Secondary }
            SayvoButton { text: "Destructive"; kind: ButtonKind.Destructive }
            SayvoButton { text: "Disabled"; kind: ButtonKind.Primary; enabled: false }
            SayvoButton { text: "Disabled"; kind: ButtonKind.Secondary; enabled: false }
            LinkButton { text: "Link button"; anchors.verticalCenter: undefined; height: 36; verticalPadding: 9 }
            LinkButton { text: "Disabled link"; enabled: false; height: 36; verticalPadding: 9 }
        }
        SayvoButton { text: "Full width"; kind: ButtonKind.Secondary; fullWidth: true }
    }

    PageSection {
        title: "Rows"
        accessory: StatusText { kind: SaveStatus.Saving }
        SettingRow {
            title: "Learn from corrections"
            detail: "Watches how you fix pasted text and adds the words you correct to your vocabulary."
            badge: "NEW"
            SegmentedChoice {
                options: ["off", "on"]
                titles: ["Off", "On"]
                selection: "on"
            }
        }
        SettingRow {
            title: "Cleanup"
            SegmentedChoice {
                options: ["verbatim", "light", "medium", "high"]
                titles: ["Verbatim", "Light", "Medium", "High"]
                selection: "medium"
            }
        }
        SettingRow {
            title: "Last row"
            detail: "No rule under the last row."
            isLast: true
            SayvoButton { text: "Sign out"; kind: ButtonKind.Destructive }
        }
    }

    PageSection {
        title: "Fields and status"
        accessory: StatusText { kind: SaveStatus.Failed; message: "Couldn't save. Check your connection." }
        Column {
            width: parent.width
            spacing: 12
            topPadding: 16
            SayvoTextField { width: 320; placeholderText: "you@example.com" }
            SayvoTextField { width: 320; text: "Focused look"; focusedLook: true }
            Row {
                spacing: 24
                StatusText { kind: SaveStatus.Saving }
                StatusText { kind: SaveStatus.Saved }
                StatusText { kind: SaveStatus.Failed; message: "" }
                KitText { text: "<b>plain</b> & kept"; font: Typography.ui(13, Typography.Regular) }
            }
            Row {
                spacing: 24
                BrandMark {}
                KitText { text: "1 234 567 890"; font: Typography.serif(30); color: Colors.ink }
                KitText { text: "1234567890"; font: Typography.display(30, Typography.Semibold); color: Colors.inkMuted }
                KitText { text: "012 345"; font: Typography.tabular(26); color: Colors.ink }
            }
            Item {
                width: parent.width
                height: 44
                KitText { anchors.verticalCenter: parent.verticalCenter; text: "A list row with its separator" }
                RowSeparator { shown: true }
            }
        }
    }
}
