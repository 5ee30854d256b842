// Play and pause, a position slider that seeks when let go, the time, and what the stream is.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Doviv3

ApplicationWindow {
    id: window
    width: 480
    height: 170
    visible: true
    title: qsTr("doviv3 QML example")

    required property string file   // from main.cpp; may be empty

    Mp3Player {
        id: player
        onFinished: events.text = qsTr("Finished")
        onErrorCode: (number, description) => events.text = qsTr("Error %1: %2").arg(number).arg(description)
    }

    Component.onCompleted: if (file !== "") player.PlayMP3(file)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12

        Label {
            Layout.fillWidth: true
            text: file !== "" ? file : qsTr("No file: give one on the command line")
            elide: Text.ElideMiddle
        }

        RowLayout {
            Layout.fillWidth: true

            Button {
                objectName: "playPauseButton"
                text: player.playing ? qsTr("Pause") : player.paused ? qsTr("Resume") : qsTr("Play")
                enabled: file !== ""
                onClicked: {
                    if (player.playing)
                        player.PauseMP3()
                    else if (player.paused)
                        player.ResumeMP3()
                    else
                        player.PlayMP3(file)
                }
            }

            Slider {
                id: position
                objectName: "positionSlider"
                Layout.fillWidth: true
                from: 0
                to: 100
                enabled: player.playing || player.paused
                // Where the user holds it: kept apart from value, which the binding below puts
                // back to the playback position as soon as the slider is let go.
                property real wanted: 0
                onMoved: wanted = value
                onPressedChanged: {
                    if (pressed)
                        wanted = value
                    else
                        player.SetPlaybackPercentPosition(Math.round(wanted))
                }
            }
            // The slider follows the playback, except while the user holds it.
            Binding {
                target: position
                property: "value"
                value: player.percentPosition
                when: !position.pressed
            }

            Label {
                objectName: "timeLabel"
                text: (player.timePlayed.trim() || "00:00:00") + " / " + (player.timeTotal.trim() || "00:00:00")
                font.family: "monospace"
            }
        }

        Label {
            objectName: "streamLabel"
            Layout.fillWidth: true
            text: player.playing || player.paused
                  ? qsTr("Layer %1 · %2 kbit/s · %3 · %4 Hz · %5").arg(player.layer).arg(player.bitrate)
                        .arg(player.vbr ? "VBR" : "CBR").arg(player.sampleRate).arg(player.stereoMode)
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
