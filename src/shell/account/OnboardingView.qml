import QtQuick
import QtQuick.Layouts
import Sayvo.Shell

// Onboarding: the brand mark, the current step and the footer (the dots, "Back" and the step's
// button) in a column over the scene of the time of day. Everything it decides is in
// OnboardingModel; finishing switches the window to the main content.
SceneBackdrop {
    id: page
    objectName: "onboardingView"

    readonly property alias model_: onboarding

    OnboardingModel {
        id: onboarding
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        BrandMark {
            Layout.topMargin: 58
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }

        // The step, replaced with a fade when the step changes.
        Loader {
            id: step
            objectName: "stepContent"
            Layout.fillWidth: true
            sourceComponent: [welcome, microphone, paste, signIn, summary][onboarding.currentStep]
            onLoaded: fadeIn.restart()
            NumberAnimation {
                id: fadeIn
                target: step
                property: "opacity"
                from: 0
                to: 1
                duration: 200
            }
        }

        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }

        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.bottomMargin: 48
            spacing: 10

            Row {
                objectName: "stepDots"
                Layout.alignment: Qt.AlignVCenter
                spacing: 7
                Accessible.role: Accessible.StaticText
                Accessible.name: onboarding.stepLabel

                Repeater {
                    model: onboarding.totalSteps
                    Rectangle {
                        objectName: "stepDot"
                        readonly property bool current: index === onboarding.currentStep
                        anchors.verticalCenter: parent.verticalCenter
                        width: current ? 18 : 6
                        height: 6
                        radius: 3
                        color: current ? Colors.accent : Colors.accentLine
                        Accessible.ignored: true
                        Behavior on width {
                            NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
                        }
                        Behavior on color {
                            ColorAnimation { duration: 200; easing.type: Easing.OutQuad }
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            SayvoButton {
                objectName: "backButton"
                visible: onboarding.backVisible
                kind: ButtonKind.Secondary
                text: "Back"
                onClicked: onboarding.goBack()
            }
            SayvoButton {
                objectName: "primaryButton"
                visible: onboarding.primaryVisible
                enabled: onboarding.primaryEnabled
                kind: ButtonKind.Primary
                text: onboarding.primaryTitle
                onClicked: onboarding.primary()
            }
        }
    }

    Component {
        id: welcome
        OnboardingStepHeader {
            title: onboarding.title
            body: onboarding.body
        }
    }

    Component {
        id: microphone
        Column {
            spacing: 28
            OnboardingStepHeader {
                width: parent.width
                title: onboarding.title
                body: onboarding.body
            }
            OnboardingStatusLabel {
                objectName: "micOnLabel"
                visible: onboarding.micView === OnboardingModel.MicOn
                text: "Microphone is on"
            }
            SayvoButton {
                objectName: "allowMicrophoneButton"
                visible: onboarding.micView === OnboardingModel.MicAllow
                kind: ButtonKind.Secondary
                text: "Allow the microphone"
                onClicked: onboarding.requestMicrophone()
            }
            Column {
                objectName: "micSettings"
                visible: onboarding.micView === OnboardingModel.MicSettings
                width: parent.width
                spacing: 10
                SayvoButton {
                    objectName: "openMicrophoneSettingsButton"
                    kind: ButtonKind.Secondary
                    text: "Open Microphone Settings"
                    onClicked: onboarding.openMicrophoneSettings()
                }
                KitText {
                    objectName: "settingsMissing"
                    visible: text.length > 0
                    width: parent.width
                    text: onboarding.settingsMissingText
                    wrapMode: Text.Wrap
                    font: Typography.ui(12.5, Typography.Regular)
                    color: Colors.warning
                }
                KitText {
                    objectName: "micNote"
                    width: parent.width
                    text: onboarding.noMicrophoneNote
                    wrapMode: Text.Wrap
                    font: Typography.ui(12.5, Typography.Regular)
                    color: Colors.inkMuted
                }
            }
        }
    }

    Component {
        id: paste
        Column {
            spacing: 28
            OnboardingStepHeader {
                width: parent.width
                title: onboarding.title
                body: onboarding.body
            }
            Column {
                visible: onboarding.accessibilityGranted
                width: parent.width
                spacing: 10
                OnboardingStatusLabel {
                    objectName: "accessibilityOnLabel"
                    text: "Accessibility is on"
                }
                // Correction learning reads the fields of other apps on the accessibility bus.
                Column {
                    objectName: "accessibilityBusNote"
                    visible: onboarding.showsAccessibilityBusNote
                    width: parent.width
                    spacing: 6
                    KitText {
                        width: parent.width
                        text: onboarding.accessibilityOffNote
                        wrapMode: Text.Wrap
                        font: Typography.ui(12.5, Typography.Regular)
                        color: Colors.inkMuted
                    }
                    LinkButton {
                        objectName: "turnOnAccessibilityLink"
                        text: onboarding.turnOnAccessibilityTitle
                        onClicked: onboarding.turnOnAccessibilityBus()
                    }
                }
            }
            KitText {
                objectName: "copiesNote"
                visible: !onboarding.accessibilityGranted
                width: parent.width
                text: onboarding.copiesNote
                wrapMode: Text.Wrap
                font: Typography.ui(12.5, Typography.Regular)
                color: Colors.inkMuted
            }
            // A Wayland session: which way the paste and the key go, or what to allow.
            KitText {
                objectName: "inputStatus"
                visible: text !== ""
                width: parent.width
                text: onboarding.inputStatus
                wrapMode: Text.Wrap
                font: Typography.ui(12.5, Typography.Regular)
                color: Colors.inkMuted
            }
        }
    }

    Component {
        id: signIn
        Loader {
            sourceComponent: onboarding.showsSignInCard ? card : signedIn
            Component {
                id: card
                SignInView {
                    Component.onCompleted: onboarding.attachSignInCard(model)
                }
            }
            Component {
                id: signedIn
                Column {
                    spacing: 28
                    OnboardingStepHeader {
                        width: parent.width
                        title: onboarding.title
                        body: onboarding.body
                    }
                    OnboardingStatusLabel {
                        objectName: "signedInLabel"
                        text: "Signed in"
                    }
                }
            }
        }
    }

    Component {
        id: summary
        Column {
            spacing: 28
            OnboardingStepHeader {
                width: parent.width
                title: onboarding.title
                body: onboarding.body
            }
            Column {
                objectName: "tips"
                width: parent.width
                spacing: 16
                Repeater {
                    model: onboarding.tips
                    Item {
                        objectName: "tip"
                        width: parent.width
                        height: Math.max(number.height, tipText.y + tipText.height)
                        // The number and the tip's first line share a baseline.
                        KitText {
                            id: number
                            width: 16
                            text: index + 1
                            font: Typography.serif(28, Typography.Semibold)
                            color: Colors.accent
                        }
                        TextMetrics {
                            id: tipMetrics
                            font: tipText.font
                            text: "Hg"
                        }
                        // Rich text: the model escapes the key name it sets in bold.
                        Text {
                            id: tipText
                            objectName: "tipText"
                            x: 16 + 14
                            y: Math.max(0, number.baselineOffset - baselineOffset)
                            width: parent.width - x
                            text: modelData
                            textFormat: Text.StyledText
                            wrapMode: Text.Wrap
                            font: Typography.ui(14.5, Typography.Regular)
                            color: Colors.inkSoft
                            lineHeightMode: Text.FixedHeight
                            lineHeight: tipMetrics.height + 3
                        }
                    }
                }
            }
        }
    }
}
