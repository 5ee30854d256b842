// engine/output/output_select.cpp
#include "engine/output/output_select.h"

#include "engine/shared/output_names.h"
#include "engine/output/writers.h"

output_module output_select(const char **argument)
{
    switch (output_kind_of(argument)) {
    // /dev/null comes back as the null kind, so only other /dev/ paths reach waveout_output.
    case OUTPUT_KIND_DEVICE: return waveout_output;
    case OUTPUT_KIND_NULL: return null_output;
    case OUTPUT_KIND_WAV: return wav_output;
    case OUTPUT_KIND_AIFF: return aiff_output;
    case OUTPUT_KIND_SND: return snd_output;
    case OUTPUT_KIND_RAW: return raw_output;
    case OUTPUT_KIND_CDDA: return cdda_output;
    case OUTPUT_KIND_UNKNOWN: break;
    }
    // Unknown kinds answer none, which the caller must check before calling the module.
    return nullptr;
}
