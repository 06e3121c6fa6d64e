import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The e-mail code sign-in card: the address, the code, and the first name for a new account.
// Everything it decides is in SignInModel; this draws it, at most 360 wide against the
// leading edge of the space it is given.
Item {
    id: card
    objectName: "signInCard"

    // After the account store has the session (the signed-out window follows the store and
    // needs no handler).
    signal signedIn()
    readonly property alias model: model

    implicitWidth: 360
    implicitHeight: column.implicitHeight

    SignInModel {
        id: model
        onSignedIn: card.signedIn()
        onFocusedFieldChanged: card.focusCurrentField()
    }

    function focusCurrentField() {
        if (model.focusedField === SignInModel.Email)
            emailField.forceActiveFocus()
        else if (model.focusedField === SignInModel.Code)
            codeField.forceActiveFocus()
        else if (model.focusedField === SignInModel.Name)
            nameField.forceActiveFocus()
    }

    Component.onCompleted: {
        model.appeared()
        focusCurrentField()
    }

    // A full-width primary button whose label starts with a spinner while a call runs.
    component ActionButton: SayvoButton {
        id: action
        fullWidth: true
        kind: ButtonKind.Primary
        contentItem: Item {
            implicitWidth: actionRow.implicitWidth
            implicitHeight: actionRow.implicitHeight
            Row {
                id: actionRow
                anchors.centerIn: parent
                spacing: 8
                SayvoBusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: model.isWorking
                    running: visible
                    width: 14
                    height: 14
                    padding: 0
                    color: Colors.white
                }
                KitText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: action.text
                    font: Typography.ui(13.5, Typography.Semibold)
                    color: Kit.buttonText(action.kind)
                }
            }
        }
    }

    TextMetrics {
        id: subtitleMetrics
        font: Typography.ui(15, Typography.Regular)
        text: "Hg"
    }

    Column {
        id: column
        width: Math.min(card.width, 360)
        spacing: 0

        KitText {
            objectName: "signInTitle"
            width: parent.width
            text: model.title
            wrapMode: Text.Wrap
            font: Typography.display(48, Typography.Medium)
            color: Colors.ink
        }

        Item { width: 1; height: 12 }

        // Rich text: the model escapes the address it sets in its own style.
        Text {
            objectName: "signInSubtitle"
            width: parent.width
            text: model.subtitleMarkup
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            font: Typography.ui(15, Typography.Regular)
            color: Colors.inkSoft
            lineHeightMode: Text.FixedHeight
            lineHeight: subtitleMetrics.height + 4
        }

        Item { width: 1; height: 28 }

        // The address.
        Column {
            objectName: "emailStep"
            visible: model.step === SignInModel.Email
            width: parent.width
            spacing: 12

            SayvoTextField {
                id: emailField
                objectName: "emailField"
                width: parent.width
                placeholderText: "you@example.com"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                font: Typography.ui(15, Typography.Regular)
                cornerRadius: 10
                focusedLook: model.focusedField === SignInModel.Email
                text: model.email
                onTextEdited: model.email = text
                onAccepted: model.sendCode()
                onActiveFocusChanged: if (activeFocus) model.focusedField = SignInModel.Email
            }
            ActionButton {
                objectName: "sendCodeButton"
                text: "Send code"
                enabled: model.canSendCode
                onClicked: model.sendCode()
            }
        }

        // The code.
        Column {
            objectName: "codeStep"
            visible: model.step === SignInModel.Code
            width: parent.width
            spacing: 12

            SayvoTextField {
                id: codeField
                objectName: "codeField"
                width: parent.width
                // The kit's placeholder hides in a focused centred field; this one stays.
                placeholderText: ""
                inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhNoPredictiveText
                // Tabular digits, tracked wide.
                font: {
                    const f = Typography.tabular(26)
                    f.letterSpacing = 8
                    return f
                }
                horizontalAlignment: TextInput.AlignHCenter
                cornerRadius: 10
                focusedLook: model.focusedField === SignInModel.Code
                text: model.code
                onTextEdited: {
                    model.code = text
                    // What the model dropped leaves the field too.
                    if (text !== model.code)
                        text = Qt.binding(function () { return model.code })
                }
                onAccepted: model.verifyCode()
                onActiveFocusChanged: if (activeFocus) model.focusedField = SignInModel.Code

                Text {
                    objectName: "codePlaceholder"
                    anchors.fill: parent
                    leftPadding: codeField.leftPadding
                    rightPadding: codeField.rightPadding
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    visible: codeField.length === 0 && codeField.preeditText.length === 0
                    text: "000000"
                    textFormat: Text.PlainText
                    font: codeField.font
                    color: Colors.inkFaint
                }
            }
            ActionButton {
                objectName: "verifyButton"
                text: "Sign in"
                enabled: model.canVerify
                onClicked: model.verifyCode()
            }
            Row {
                topPadding: 4
                spacing: 18
                LinkButton {
                    objectName: "differentEmailButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Use a different email"
                    onClicked: model.useDifferentEmail()
                }
                LinkButton {
                    objectName: "resendButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.resendLabel
                    enabled: model.canResend
                    onClicked: model.sendCode()
                }
            }
        }

        // The first name of a new account.
        Column {
            objectName: "nameStep"
            visible: model.step === SignInModel.Name
            width: parent.width
            spacing: 12

            SayvoTextField {
                id: nameField
                objectName: "nameField"
                width: parent.width
                placeholderText: "Your first name"
                font: Typography.ui(15, Typography.Regular)
                cornerRadius: 10
                focusedLook: model.focusedField === SignInModel.Name
                text: model.name
                onTextEdited: model.name = text
                onAccepted: model.saveName()
                onActiveFocusChanged: if (activeFocus) model.focusedField = SignInModel.Name
            }
            ActionButton {
                objectName: "continueButton"
                text: "Continue"
                enabled: model.canContinue
                onClicked: model.saveName()
            }
            Item {
                width: skip.width
                height: skip.height + 4
                LinkButton {
                    id: skip
                    objectName: "skipButton"
                    y: 4
                    text: "Skip for now"
                    onClicked: model.skipName()
                }
            }
        }

        // The error line: the service's words, as plain text.
        Item {
            objectName: "signInError"
            visible: model.hasError
            width: parent.width
            height: errorText.y + errorText.height
            SayvoIcon {
                id: errorIcon
                // Centred on the first line.
                y: errorText.y + (errorMetrics.height - height) / 2
                name: "exclamationmark.triangle.fill"
                color: Colors.failureRed
                size: 12
            }
            KitText {
                id: errorText
                objectName: "signInErrorText"
                x: errorIcon.width + 6
                y: 14
                width: parent.width - x
                text: model.errorMessage
                wrapMode: Text.Wrap
                font: Typography.ui(12.5, Typography.Regular)
                color: Colors.failureRed
            }
            FontMetrics {
                id: errorMetrics
                font: errorText.font
            }
        }

        // Said while a sign-in cannot outlive this run of the program.
        KitText {
            objectName: "storageNotice"
            visible: text.length > 0
            width: parent.width
            topPadding: 14
            text: model.storageNotice
            wrapMode: Text.Wrap
            font: Typography.ui(12, Typography.Regular)
            color: Colors.warning
        }
    }
}
