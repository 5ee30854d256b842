// apps/doviv3/conversion_target.h
// Where a conversion writes: the output a user named, its kind and path, the checks made
// before the engine starts (a known type, not the input itself, writable), the engine's output
// word for it, and the folders --to makes.
#pragma once

#include <QString>

#include "apps/doviv3/output_file.h"
#include "engine/shared/output_names.h"

struct conversion {
    QString input;
    QString output;               // as the user named it, for what is said about it
    output_kind kind = OUTPUT_KIND_UNKNOWN;
    QString path;                 // where it goes: "-" standard output; empty for none
};

// The conversion of input to the output a user named ("out.wav", "aiff:out", "null:").
conversion conversion_of(const QString &input, const QString &output);

// The kind of output a name asks for and its path. A colon is a type's only after a known
// type ("aiff:out"); otherwise it belongs to the name ("Track 01: Intro.wav").
output_kind output_kind_and_path(const QString &name, QString &path);

// The type word the engine is given for a kind of output, so that what follows it is taken
// whole as the path, colons and all.
const char *type_word(output_kind kind);

// The extension a folder's files get for a kind of output.
const char *extension_of(output_kind kind);

bool writes_to_stdout(const conversion &job);

// An output the engine does not know as a file type would make it play the file aloud.
bool output_type_known(const conversion &job);

// Whether input and output (a path, or "-" for standard output) are one file.
bool same_file(const QString &input, const QString &output);

// Opens the output now, so a path that cannot be written fails before the engine starts;
// answers false after printing why.
bool output_writable(const conversion &job, output_file &out);

// The output argument of the engine's run: the type, then the path, or the descriptor held.
QString engine_output(const conversion &job, const output_file &out);

// The size in bytes of the file held, or -1.
qint64 held_file_size(const output_file &out);

// Makes the folder path names and the folders above it that are missing, as mkdir -p does;
// answers 0 or the errno of the first that could not be made (or is no folder).
int make_folders(const QByteArray &path);
