// engine/shared/output_names.h
// The names an output argument may give its kind of output: a "type:" prefix, a device path
// or the file's extension. Text only, so a program can check an argument before a run.
#pragma once

enum output_kind {
    OUTPUT_KIND_UNKNOWN,   // names no known type
    OUTPUT_KIND_DEVICE,    // the audio device (a /dev/ path other than /dev/null)
    OUTPUT_KIND_NULL,      // decode only
    OUTPUT_KIND_WAV,
    OUTPUT_KIND_AIFF,
    OUTPUT_KIND_SND,
    OUTPUT_KIND_RAW,
    OUTPUT_KIND_CDDA,
};

// The kind the argument names. When a "type:" prefix matched, *argument is moved past the
// prefix so it points at the path. A Windows drive-letter path must carry a prefix
// ("wav:C:\a.wav"): its letter would otherwise be taken as a type.
output_kind output_kind_of(const char **argument);

// The kind a path names by itself, as a whole, whatever colons it holds: "/dev/null", another
// device path, or its extension. For a program that has already found that the text before
// a colon is no type ("Track 01: Intro.wav").
output_kind output_kind_of_path(const char *path);
