import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// One recorder note: its title (a double click renames it in place), time and length, the
// transcript or a line about why there is none, and Play, Copy and, under the pointer,
// Delete. What it shows and keeps comes from the page's model, by note id.
Item {
    id: row
    required property NotesModel notes
    property string noteId
    property string title
    property string meta
    property int bodyKind
    property string bodyText
    property bool canPlay
    property bool canCopy
    property bool expanded
    property bool copied
    property bool editing
    property string draft
    property bool isLast
    readonly property NotePlayer player: notes.player
    readonly property bool isPlaying: player !== null && player.playing === noteId
    readonly property bool isFetching: player !== null && player.loading === noteId
    readonly property bool hovered: hover.hovered

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.height + 32

    HoverHandler { id: hover }

    Column {
        id: column
        y: 16
        width: parent.width
        spacing: 8

        // The title line: title or its field, the meta line at the trailing edge.
        Item {
            width: parent.width
            height: Math.max(titleText.visible ? titleText.height : titleField.height, metaText.height)

            KitText {
                id: titleText
                objectName: "noteTitle"
                visible: !row.editing
                width: Math.min(implicitWidth, parent.width - metaText.width - 12)
                text: row.title
                font: Typography.display(22, Typography.Semibold)
                elide: Text.ElideRight
                maximumLineCount: 1
                MouseArea {
                    anchors.fill: parent
                    onDoubleClicked: row.notes.beginTitleEdit(row.noteId)
                }
            }
            TextInput {
                id: titleField
                objectName: "titleField"
                visible: row.editing
                width: parent.width - metaText.width - 12
                text: row.draft
                font: Typography.display(22, Typography.Semibold)
                color: Colors.ink
                selectByMouse: true
                clip: true
                onVisibleChanged: if (visible) forceActiveFocus()
                onTextEdited: row.notes.setTitleDraft(row.noteId, text)
                onAccepted: row.notes.commitTitleEdit(row.noteId)
                KitText {
                    visible: titleField.text.length === 0
                    text: "Title"
                    font: titleField.font
                    color: Colors.inkFaint
                }
            }
            KitText {
                id: metaText
                objectName: "noteMeta"
                anchors.right: parent.right
                anchors.baseline: row.editing ? titleField.baseline : titleText.baseline
                text: row.meta
                font: Typography.ui(12, Typography.Regular)
                color: Colors.inkFaint
                wrapMode: Text.NoWrap
            }
        }

        // The status body.
        Row {
            visible: row.bodyKind === NotesModel.Transcribing
            spacing: 8
            SayvoBusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                padding: 0
                running: parent.visible
            }
            KitText {
                anchors.verticalCenter: parent.verticalCenter
                text: row.bodyText
                font: Typography.ui(13, Typography.Regular)
                color: Colors.inkMuted
            }
        }
        KitText {
            objectName: "statusLine"
            visible: row.bodyKind === NotesModel.Warning || row.bodyKind === NotesModel.Muted
            width: parent.width
            wrapMode: Text.Wrap
            text: row.bodyText
            font: Typography.ui(13, Typography.Regular)
            color: row.bodyKind === NotesModel.Warning ? Colors.warning : Colors.inkMuted
        }
        // The transcript: three lines cut at the end, all of them (selectable) once clicked.
        KitText {
            id: shortTranscript
            objectName: "transcript"
            visible: row.bodyKind === NotesModel.Transcript && !row.expanded
            width: parent.width
            text: row.bodyText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font: Typography.ui(14, Typography.Regular)
            color: Colors.inkSoft
            lineHeightMode: Text.FixedHeight
            lineHeight: transcriptMetrics.height + 4
            FontMetrics { id: transcriptMetrics; font: shortTranscript.font }
            TapHandler { onTapped: row.notes.toggleExpanded(row.noteId) }
        }
        TextEdit {
            id: fullTranscript
            objectName: "fullTranscript"
            visible: row.bodyKind === NotesModel.Transcript && row.expanded
            width: parent.width
            text: visible ? row.bodyText : ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: shortTranscript.font
            color: Colors.inkSoft
            selectionColor: Colors.accentWash
            selectedTextColor: Colors.ink
            TextEditLines { target: fullTranscript; lineHeight: shortTranscript.lineHeight }
            // A click collapses it; a drag selects.
            TapHandler { onTapped: if (fullTranscript.selectedText.length === 0) row.notes.toggleExpanded(row.noteId) }
        }

        // The actions.
        Item { width: 1; height: 2 }
        Item {
            width: parent.width
            height: 18
            Row {
                spacing: 16
                height: parent.height
                Row {
                    visible: row.canPlay
                    spacing: 8
                    height: parent.height
                    IconLink {
                        objectName: "playButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.isPlaying ? "Pause" : "Play"
                        symbol: row.isPlaying ? "pause.fill" : "play.fill"
                        onClicked: row.notes.togglePlayback(row.noteId)
                    }
                    SayvoBusyIndicator {
                        objectName: "fetchSpinner"
                        visible: row.isFetching
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        padding: 0
                        running: visible
                    }
                }
                IconLink {
                    objectName: "copyButton"
                    visible: row.canCopy
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.copied ? "Copied" : "Copy"
                    symbol: row.copied ? "checkmark" : "doc.on.doc"
                    onClicked: row.notes.copy(row.noteId)
                }
            }
            IconLink {
                objectName: "deleteButton"
                visible: row.hovered
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Delete"
                symbol: "trash"
                tint: Colors.inkFaint
                fontSize: 12.5
                weight: Typography.Regular
                onClicked: row.notes.deleteNote(row.noteId)
            }
        }
    }

    RowSeparator { shown: !row.isLast }
}
