#!/usr/bin/env bash
# Starts or stops a private PulseAudio server with a 48 kHz stereo null sink, for the tests.
#   source <(scripts/sound-server.sh start [SINK])   # prints the exports the tests need
#   scripts/sound-server.sh stop                      # stops the server of XDG_RUNTIME_DIR
set -euo pipefail
case "${1:-}" in
start)
    sink=${2:-test48}
    runtime=$(mktemp -d /tmp/doviv3-pulse-XXXXXX)
    chmod 700 "$runtime"
    export XDG_RUNTIME_DIR=$runtime
    export PULSE_RUNTIME_PATH=$runtime/pulse
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load=module-native-protocol-unix \
        --log-target=file:"$runtime/pulse.log" >/dev/null 2>&1
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl load-module module-null-sink sink_name=$sink rate=48000 channels=2 \
        sink_properties=device.description=doviv3-test-sink >/dev/null
    pactl set-default-sink $sink
    # An idle null sink hands out audio in bursts; a silent stream with a short latency keeps
    # it running steadily, so its monitor records continuously and new streams start at once.
    pacat --playback --device=$sink --raw --format=s16le --rate=48000 --channels=2 \
        --latency-msec=20 /dev/zero >/dev/null 2>&1 &
    # The first stream a fresh server plays starts up to a second late; play it here.
    head -c 19200 /dev/zero | pacat --device=$sink --raw --format=s16le --rate=48000 --channels=2
    echo "export XDG_RUNTIME_DIR=$runtime"
    echo "export PULSE_RUNTIME_PATH=$runtime/pulse"
    echo "export DOVIV3_TEST_SINK=$sink"
    ;;
stop)
    # The silent stream ends by itself with its server.
    pulseaudio --kill >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
