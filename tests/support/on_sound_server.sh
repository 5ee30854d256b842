#!/bin/sh
# Runs a test that plays on the sound server ctest handed it. The test command starts several
# private servers, writes each one's settings to $DOVIV3_SOUND_SERVERS/<id>.env, and gives
# ctest a resource file naming them; ctest then tells each test which id it holds, in
# CTEST_RESOURCE_GROUP_0_SOUND ("id:1,slots:1"). Run by hand, with no such id, the test uses
# the server its environment already names.
#   on_sound_server.sh PROGRAM [ARGUMENTS...]
set -eu
if [ -n "${CTEST_RESOURCE_GROUP_0_SOUND:-}" ] && [ -n "${DOVIV3_SOUND_SERVERS:-}" ]; then
    id=${CTEST_RESOURCE_GROUP_0_SOUND#id:}
    id=${id%%,*}
    settings="$DOVIV3_SOUND_SERVERS/$id.env"
    if [ ! -r "$settings" ]; then
        echo "on_sound_server.sh: no settings for sound server $id ($settings)" >&2
        exit 1
    fi
    . "$settings"
fi
exec "$@"
