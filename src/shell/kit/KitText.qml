import QtQuick
import Sayvo.Shell

// Text of the main window: interface face 14 regular in ink unless told otherwise, and
// always plain text, so names, e-mails and service messages are never read as markup.
Text {
    font: Typography.ui(14, Typography.Regular)
    color: Colors.ink
    textFormat: Text.PlainText
    // Every text the window shows is read by a screen reader, its words as its name; a
    // heading says so in its role.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
