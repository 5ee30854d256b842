// apps/doviv3/play_keys.h
// The keys of "doviv3 play": what each does, as the help, the h key and the manual page tell
// it (the rows of play_keys.tsv), and what the terminal sends for it, in one table of the
// keys' bindings (play_keys.cpp) that names those rows.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// One line per key, "INDENTkey   what it does\n", the descriptions in one column.
QString play_keys_text(const QString &indent);

// What a key of play does.
enum class play_action {
    pause_resume,
    seek_by,          // amount: ms of playing time, negative back
    seek_to_tenths,   // amount: tenths of the playing time
    change_volume,    // amount: points of the volume's percentage
    mute,             // mute and unmute
    next_file,
    previous_file,
    list_keys,
    quit,
};

struct play_command {
    play_action action;
    int amount;
};

// The command of the key at the head of pending, none for a key that does nothing. used is
// the bytes the key takes: one, or three for an escape sequence (ESC [ x or ESC O x; the
// arrows are ESC [ C and ESC [ D, or ESC O C and ESC O D in application mode), 0 while more
// are needed.
std::optional<play_command> play_key_command(const QByteArray &pending, qsizetype &used);
