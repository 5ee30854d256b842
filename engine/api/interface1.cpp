// engine/api/interface1.cpp
// The command entry: one command word and three values. Names are tried in table order and
// compared exactly (case and length); an unknown name answers 0.
#include <cstring>

#include "engine/api/exports.h"
#include "engine/api/playback.h"
#include "engine/api/queries.h"
#include "engine/api/requests.h"
#include "engine/shared/shared_values.h"

namespace {

struct command_args {
    intptr_t a, b, c;
    const char *text(intptr_t value) const { return reinterpret_cast<const char *>(value); }
    char *buffer() const { return reinterpret_cast<char *>(a); }
    // integers use the low 32 bits
    int32_t number() const { return value(a); }
    static int32_t value(intptr_t word) { return static_cast<int32_t>(word); }
};

struct command_entry {
    const char *name;
    int32_t (*run)(const command_args &args);
};

int32_t perform_answering_one(void (*request)())
{
    request();
    return 1;
}

const command_entry commands[] = {
    {"test1", [](const command_args &x) { return playback_stage(x.text(x.a), x.text(x.b), x.text(x.c)); }},
    {"test2", [](const command_args &x) { return playback_stage_third(x.text(x.a)); }},
    {"test3", [](const command_args &x) { return playback_start_staged(x.number()); }},
    {"queuefile", [](const command_args &x) { return playback_queue(x.text(x.a)); }},
    {"queueresult", [](const command_args &x) { return playback_queue_result(x.number()); }},
    {"pause", [](const command_args &) { return perform_answering_one(request_pause); }},
    {"bresume", [](const command_args &) { return perform_answering_one(request_resume); }},
    {"stop", [](const command_args &) { return 1; }},
    {"bclose", [](const command_args &) { return perform_answering_one(request_close); }},
    {"bstatus", [](const command_args &) { return query_bstatus(); }},
    {"bresult", [](const command_args &) { return query_bresult(); }},
    {"bresulterrno", [](const command_args &) { return get(shared.runerrno); }},
    {"bresultms", [](const command_args &) { return get(shared.runwritten_ms); }},
    {"runid", [](const command_args &) { return query_runid(); }},
    {"runstatus", [](const command_args &x) { return query_runstatus(x.number()); }},
    {"runoutcome", [](const command_args &x) { return query_runoutcome(x.number()); }},
    {"vbr", [](const command_args &) { return query_vbr(); }},
    {"getlenfinal", [](const command_args &) { return query_getlenfinal(); }},
    {"seconds", [](const command_args &) { return query_seconds(); }},
    {"bpaused", [](const command_args &) { return query_bpaused(); }},
    {"bitrate", [](const command_args &) { return query_bitrate(); }},
    {"layer", [](const command_args &) { return query_layer(); }},
    {"mpegversion", [](const command_args &) { return query_mpegversion(); }},
    {"avgbitrate", [](const command_args &) { return query_avgbitrate(); }},
    {"getposms", [](const command_args &) { return query_getposms(); }},
    {"getlenms", [](const command_args &) { return query_getlenms(); }},
    {"samplerate", [](const command_args &) { return query_samplerate(); }},
    {"totalbytes", [](const command_args &) { return query_totalbytes(); }},
    {"mode", [](const command_args &) { return query_mode(); }},
    {"getlenmp3", [](const command_args &) { return query_getlenmp3(); }},
    {"gettimeplay", [](const command_args &x) { return query_gettimeplay(x.buffer()); }},
    {"getlenstring", [](const command_args &x) { return query_getlenstring(x.buffer()); }},
    // The same with the buffer's size in bytes as the third value (the second is the call
    // form's filler string): hours past 99 written in full. The commands above keep their
    // 9 bytes, for callers that give no more.
    {"gettimeplayn", [](const command_args &x) { return query_gettimeplay(x.buffer(), x.value(x.c)); }},
    {"getlenstringn", [](const command_args &x) { return query_getlenstring(x.buffer(), x.value(x.c)); }},
    {"setcontrolplayer", [](const command_args &x) { return request_setcontrolplayer(x.number()); }},
    {"segposicao", [](const command_args &) { return query_segposicao(); }},
    {"posicao", [](const command_args &) { return query_posicao(); }},
    {"seekfile", [](const command_args &x) { return request_seekfile(x.number()); }},
    {"getlengs", [](const command_args &) { return query_getlengs(); }},
    {"getsecpor", [](const command_args &) { return query_getsecpor(); }},
    {"setpospor", [](const command_args &x) { return request_setpospor(x.number()); }},
    {"seektime", [](const command_args &x) { return request_seektime(x.number()); }},
    {"wavestate", [](const command_args &) { return 1; }},
    {"setwaveoutdevice", [](const command_args &x) { put(shared.intwaveout, x.number()); return 0; }},
    {"getnamedevice1", [](const command_args &x) { put(shared.namedeviceindex, x.number()); return 1; }},
    {"setvolume", [](const command_args &x) { return request_setvolume(x.number()); }},
    {"getvolume", [](const command_args &) { return get(shared.volume); }},
    {"setmute", [](const command_args &x) { return request_setmute(x.number()); }},
    {"getmute", [](const command_args &) { return get(shared.muted); }},
    {"getnamedevice2", [](const command_args &x) { return query_device_name(x.buffer()); }},
    // Appended: the count of the devices the names come from, and why there are none, with the
    // buffer's size in bytes as the third value.
    {"getnumdevices", [](const command_args &) { return query_device_count(); }},
    {"getnodevicetext", [](const command_args &x) { return query_no_device_reason(x.buffer(), x.value(x.c)); }},
    // Appended: a wait on a run (its number, a limit in ms, a run_goal) that wakes when the
    // run's thread publishes the news, so a caller sees a run's end at once, not at a poll.
    {"runwait", [](const command_args &x) { return playback_wait(x.number(), x.value(x.b), x.value(x.c)); }},
};

}   // namespace

extern "C" __attribute__((visibility("default")))
int32_t interface1(const char *command, intptr_t a, intptr_t b, intptr_t c)
{
    if (command == nullptr)
        return 0;
    const command_args args{a, b, c};
    for (const command_entry &entry : commands) {
        if (std::strcmp(command, entry.name) == 0)
            return entry.run(args);
    }
    return 0;
}
