// Play and pause, a position slider in ms that seeks when let go, the time, the title, the
// artist and the cover of the file, and what the stream is: every value is Mp3Player's own
// property, and changes by its own signals.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Doviv3

ApplicationWindow {
    id: window
    width: 520
    height: 200
    visible: true
    title: qsTr("doviv3 QML example")

    required property url file   // from main.cpp; may be empty

    function clock(ms) {
        const seconds = Math.floor(ms / 1000)
        const two = n => (n < 10 ? "0" : "") + n
        return two(Math.floor(seconds / 3600) % 60) + ":" + two(Math.floor(seconds / 60) % 60) + ":" + two(seconds % 60)
    }

    Mp3Player {
        id: player
        onFinished: events.text = qsTr("Finished")
        onErrorCode: (number, description) => events.text = qsTr("Error %1: %2").arg(number).arg(description)
    }

    Component.onCompleted: if (file.toString() !== "") { player.source = file; player.play() }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Image {
            objectName: "cover"
            Layout.preferredWidth: 120
            Layout.preferredHeight: 120
            Layout.alignment: Qt.AlignTop
            fillMode: Image.PreserveAspectFit
            source: player.coverUrl
        }

        ColumnLayout {
            Layout.fillWidth: true

            Label {
                objectName: "titleLabel"
                Layout.fillWidth: true
                font.bold: true
                elide: Text.ElideRight
                text: player.metaData.title || (file.toString() !== "" ? file.toString().split("/").pop()
                                                                         : qsTr("No file: give one on the command line"))
            }
            Label {
                objectName: "artistLabel"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: player.metaData.artist || ""
            }

            RowLayout {
                Layout.fillWidth: true

                Button {
                    objectName: "playPauseButton"
                    text: player.playbackState === Mp3Player.PlayingState ? qsTr("Pause")
                        : player.playbackState === Mp3Player.PausedState ? qsTr("Resume") : qsTr("Play")
                    enabled: file.toString() !== ""
                    onClicked: player.playbackState === Mp3Player.PlayingState ? player.pause() : player.play()
                }

                Slider {
                    id: position
                    objectName: "positionSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(player.duration, 1)
                    enabled: player.playbackState !== Mp3Player.StoppedState && player.duration > 0
                    onPressedChanged: if (!pressed) player.seek(value)
                }
                // The slider follows the playback, except while the user holds it.
                Binding {
                    target: position
                    property: "value"
                    value: player.position
                    when: !position.pressed
                }

                Label {
                    objectName: "timeLabel"
                    font.family: "monospace"
                    text: player.playbackState === Mp3Player.StoppedState ? "00:00:00 / 00:00:00"
                        : clock(position.pressed ? position.value : player.position) + " / " + clock(player.duration)
                }
            }

            Label {
                objectName: "streamLabel"
                Layout.fillWidth: true
                text: player.mediaStatus === Mp3Player.LoadedMedia
                      ? qsTr("MPEG %1 layer %2 · %3 kbit/s · %4 · %5 Hz · %6").arg(player.mpegVersion).arg(player.layer)
                            .arg(player.bitrate).arg(player.vbr ? "VBR" : "CBR").arg(player.sampleRate).arg(player.channelMode)
                      : qsTr("No stream")
            }

            Label {
                id: events
                objectName: "eventLabel"
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
    }
}
