import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The Notes page: the recorder banner, then the notes by day, newest first, or the state
// the page is in (loading, failed, no notes yet, no recorder set up).
Page {
    id: page
    objectName: "notesPage"
    title: "Notes"
    subtitle: "What you recorded on your Sayvo Recorder, as clean text. Double press its button to start a note, and press once to stop."
    readonly property NotesModel model_: notes

    NotesModel { id: notes }

    Column {
        width: parent.width
        spacing: 16

        Row {
            objectName: "recorderBanner"
            visible: notes.bannerKind !== NotesModel.NoBanner
            spacing: 10
            SayvoBusyIndicator {
                visible: notes.bannerKind === NotesModel.SyncBanner
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                padding: 0
                running: visible
            }
            KitText {
                objectName: "bannerText"
                anchors.verticalCenter: parent.verticalCenter
                text: notes.bannerText
                font: Typography.ui(13, Typography.Regular)
                color: notes.bannerKind === NotesModel.SyncBanner ? Colors.inkSoft : Colors.inkMuted
            }
        }

        NotesMessage {
            objectName: "errorBlock"
            visible: notes.contentState === NotesModel.ErrorBlock
            title: "Couldn't load your notes"
            message: notes.loads.loadError
            button: "Try again"
            onAction: notes.load()
        }

        Item {
            objectName: "loadingSpinner"
            visible: notes.contentState === NotesModel.Spinner
            width: parent.width
            height: 20 + 80
            SayvoBusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                padding: 0
                running: parent.visible
            }
        }

        NotesMessage {
            objectName: "noNotes"
            visible: notes.contentState === NotesModel.NoNotes
            title: "No notes yet"
            message: "Double press your recorder's button to start one, and press once to stop."
        }

        Column {
            objectName: "setUpPrompt"
            visible: notes.contentState === NotesModel.SetUpPrompt
            width: parent.width
            spacing: 14
            RecorderIllustration {
                anchors.horizontalCenter: parent.horizontalCenter
                lit: false
                size: 1.1
            }
            NotesMessage {
                title: "Notes come from the Sayvo Recorder"
                message: "Double press its button to record a note anywhere, even far from your computer. It syncs here as clean text."
                button: "Set up a recorder"
                onAction: Content.select(Section.Recorder)
            }
        }

        Column {
            objectName: "noteList"
            visible: notes.contentState === NotesModel.List
            width: parent.width

            Repeater {
                model: notes
                Column {
                    id: entry
                    required property int index
                    required property string noteId
                    required property string title
                    required property string meta
                    required property int bodyKind
                    required property string bodyText
                    required property bool canPlay
                    required property bool canCopy
                    required property bool startsDay
                    required property bool endsDay
                    required property string dayLabel
                    required property bool expanded
                    required property bool copied
                    required property bool editing
                    required property string draft
                    width: parent.width

                    Item { visible: entry.startsDay && entry.index > 0; width: 1; height: 28 }
                    PageSection {
                        visible: entry.startsDay
                        title: entry.dayLabel
                    }
                    NoteRow {
                        notes: page.model_
                        noteId: entry.noteId
                        title: entry.title
                        meta: entry.meta
                        bodyKind: entry.bodyKind
                        bodyText: entry.bodyText
                        canPlay: entry.canPlay
                        canCopy: entry.canCopy
                        expanded: entry.expanded
                        copied: entry.copied
                        editing: entry.editing
                        draft: entry.draft
                        isLast: entry.endsDay
                    }
                }
            }

            Item { visible: notes.loads.hasMore; width: 1; height: 28 }
            KitButton {
                objectName: "showEarlier"
                visible: notes.loads.hasMore
                enabled: !notes.loads.isLoading
                width: parent.width
                height: 24
                opacity: pressed ? 0.6 : 1
                contentItem: KitText {
                    text: "Show earlier"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font: Typography.ui(13, Typography.Medium)
                    color: Kit.linkText(parent.enabled)
                }
                background: null
                onClicked: notes.showEarlier()
            }
        }
    }
}
