// engine/output/cdda_writer.cpp
// CD audio: 44100 Hz 16-bit big-endian stereo, padded at the end to whole 2352-byte sectors.
#include "engine/output/file_output.h"
#include "engine/output/writers.h"

namespace {

constexpr unsigned int SECTOR_FRAMES = 588;   // 2352 bytes of 16-bit stereo

struct cdda_writer {
    file_output out;
    unsigned int sector_fill;   // sample frames written into the current sector
};

cdda_writer cdda;

int cdda_play(const output_request &request)
{
    unsigned long written = 0;
    int result = file_play(cdda.out, pcm_signed16be, 2, request, written);
    cdda.sector_fill = static_cast<unsigned int>((cdda.sector_fill + written / 4) % SECTOR_FRAMES);
    return result;
}

int cdda_finish()
{
    int result = 0;
    if (cdda.sector_fill != 0 && !cdda.out.failed) {
        static const unsigned char silence[SECTOR_FRAMES * 4] = {};
        result = file_write(cdda.out, silence, (SECTOR_FRAMES - cdda.sector_fill) * 4);
    }
    return file_finish(cdda.out) == -1 ? -1 : result;
}

}   // namespace

int cdda_output(output_request &request)
{
    output_error_text = nullptr;
    output_write_errno = 0;
    switch (request.command) {
    case OUTPUT_INIT:
        cdda = cdda_writer{};
        return file_open(cdda.out, request.init.path);
    case OUTPUT_CONFIG:
        request.config = {2, 44100, 16};
        return 0;
    case OUTPUT_PLAY: return cdda_play(request);
    case OUTPUT_FINISH: return cdda_finish();
    default: return 0;
    }
}
