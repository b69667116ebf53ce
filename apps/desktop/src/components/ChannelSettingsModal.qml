import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// A channel's name and topic (tab "general") and, for administrators, its permissions per role
// (tab "permissions"). Saving never closes it; asking to close is ignored while a save runs.
// `changed` follows every save that went through (the opener refreshes the channel list).
//
//     ChannelSettingsModal {
//         channel: row.channel
//         tab: "permissions"
//         onChanged: Notices.raiseChannelsRefresh()
//         onClose: row.closeDialog()
//     }
Modal {
    id: root
    objectName: "channelSettingsModal"

    property var channel
    property string tab: "general"
    readonly property alias controller: controller

    signal changed()

    open: true
    title: controller.title
    description: "Organização e acesso ao canal."

    ChannelSettingsModalController {
        id: controller
        channel: root.channel
        tab: root.tab.length > 0 ? root.tab : "general"
        onChanged: root.changed()
        onCloseRequested: root.close()
    }

    function requestClose() {
        controller.requestClose()
    }

    Item {
        width: parent.width
        implicitHeight: form.implicitHeight + 24

        ColumnLayout {
            id: form
            x: 24
            width: parent.width - 48
            spacing: 16

            SegmentedControl {
                objectName: "channelSections"
                Layout.fillWidth: true
                accessibleName: "Seções do canal"
                options: controller.tabOptions
                value: controller.tab
                enabled: !controller.saving
                opacity: enabled ? 1 : 0.6
                onValueChange: value => controller.tab = value
            }

            // Tab "general".
            ColumnLayout {
                visible: controller.tab === "general"
                Layout.fillWidth: true
                spacing: 8

                FieldLabel { text: "Nome do canal" }
                FieldInput {
                    objectName: "channelNameField"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    text: controller.name
                    onTextChanged: controller.name = text
                    maximumLength: controller.nameLimit
                    enabled: !controller.saving
                    Accessible.name: "Nome do canal"
                    onAccepted: controller.save()
                }

                FieldLabel { text: "Tópico" }
                Rectangle {
                    id: topicBox
                    Layout.fillWidth: true
                    implicitHeight: 96
                    radius: 14
                    color: Qt.rgba(0, 0, 0, 0.1)
                    border.width: 1
                    border.color: topic.activeFocus ? Theme.alpha("#22D3EE", 0.6) : Theme.input
                    opacity: topic.enabled ? 1 : 0.6

                    T.TextArea {
                        id: topic
                        objectName: "channelTopicField"
                        anchors.fill: parent
                        padding: 12
                        wrapMode: TextEdit.Wrap
                        selectByMouse: true
                        enabled: !controller.saving
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        color: Theme.foreground
                        selectionColor: Theme.alpha(Theme.primary, 0.3)
                        selectedTextColor: Theme.foreground
                        text: controller.topic
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Tópico"
                        Accessible.editable: true
                        // Tab moves on instead of typing a tab character.
                        KeyNavigation.priority: KeyNavigation.BeforeItem
                        KeyNavigation.tab: saveButton
                        onTextChanged: {
                            if (length > controller.topicLimit)
                                remove(controller.topicLimit, length)
                            controller.topic = text
                        }
                    }
                }
            }

            // Tab "permissions".
            ColumnLayout {
                visible: controller.tab === "permissions"
                Layout.fillWidth: true
                spacing: 12

                Text {
                    Layout.fillWidth: true
                    visible: !controller.isAdmin || controller.loading
                    text: !controller.isAdmin ? "Somente administradores podem configurar permissões."
                                              : "Carregando permissões…"
                    color: Theme.mutedForeground
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: visible ? text : ""
                }

                FieldLabel {
                    visible: controller.isAdmin && !controller.loading
                    text: "Permissões do cargo"
                }
                SelectMenu {
                    objectName: "permissionRoleMenu"
                    Layout.fillWidth: true
                    visible: controller.isAdmin && !controller.loading
                    label: "Permissões do cargo"
                    value: controller.selectedRole
                    options: controller.roleOptions
                    disabled: controller.saving
                    onValueChange: value => controller.selectedRole = value
                }

                SettingsGroup {
                    objectName: "permissionGroup"
                    Layout.fillWidth: true
                    visible: controller.isAdmin && !controller.loading && controller.hasRecord

                    Repeater {
                        model: controller.permissions

                        SettingsRow {
                            id: permissionRow
                            required property var modelData
                            readonly property string key: modelData.key
                            title: modelData.label
                            description: modelData.hint

                            ToggleSwitch {
                                id: toggle
                                objectName: "permission_" + permissionRow.key
                                checked: controller.selectedRecord[permissionRow.key] === true
                                enabled: controller.togglesEnabled
                                Accessible.role: Accessible.CheckBox
                                Accessible.name: permissionRow.modelData.label
                                Accessible.checkable: true
                                Accessible.checked: checked
                                onToggled: {
                                    controller.setPermission(permissionRow.key, checked)
                                    // The record decides, also after the press set `checked`.
                                    checked = Qt.binding(() => controller.selectedRecord[permissionRow.key] === true)
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "permissionNote"
                    Layout.fillWidth: true
                    visible: controller.isAdmin && !controller.loading && controller.hasRecord
                    text: controller.note
                    color: Theme.mutedForeground
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    lineHeight: 1.4
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }

            InlineError {
                objectName: "channelSettingsError"
                Layout.fillWidth: true
                text: controller.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Button {
                objectName: "permissionsRetry"
                visible: controller.canRetry
                variant: "secondary"
                text: "Tentar novamente"
                onClicked: controller.retry()
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Text {
                    objectName: "channelSettingsStatus"
                    Layout.fillWidth: true
                    text: controller.status
                    color: Theme.mutedForeground
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
                Button {
                    id: saveButton
                    objectName: "channelSettingsSave"
                    text: controller.saveLabel
                    enabled: controller.canSave
                    onClicked: controller.save()
                }
            }
        }
    }
}
