import QtQuick
import Sayvo.Shell

// The page frame of a section whose page is not built yet.
Page {
    objectName: "placeholderPage"
}
