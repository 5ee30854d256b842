// engine/output/output_names.h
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
