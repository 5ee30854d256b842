// tests/support/fixture_manifest.cpp
#include "tests/support/fixture_manifest.h"

#include <fstream>
#include <sstream>

#include "tests/support/engine_library.h"

// Reads fixtures.tsv row by row. A row is kept only when all nine whitespace-separated fields
// parse, so short or malformed lines drop out silently. A file that cannot be opened gives an
// empty vector.
std::vector<fixture_info> fixture_manifest()
{
    std::vector<fixture_info> rows;
    std::ifstream in(fixture_path("fixtures.tsv"));
    std::string line;
    std::getline(in, line);   // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fixture_info row{};
        fields >> row.file >> row.layer >> row.samplerate >> row.mode >> row.bitrate >> row.frames >>
            row.seconds >> row.vbr >> row.tag_bytes;
        if (fields)
            rows.push_back(row);
    }
    return rows;
}

unsigned int mpeg_frame_length(const std::vector<unsigned char> &bytes, std::size_t offset)
{
    // Needs four header bytes and the eleven sync bits set, and returns 0 otherwise.
    if (offset + 4 > bytes.size() || bytes[offset] != 0xFF || (bytes[offset + 1] & 0xE0) != 0xE0)
        return 0;
    static const unsigned int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000},
                                             {44100, 48000, 32000}};
    static const unsigned int kbps[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    unsigned int version = (bytes[offset + 1] >> 3) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    // Layer bits 11 give 1 and 01 give 3. Bits 00 give 4, which the check below rejects.
    unsigned int layer = 4 - ((bytes[offset + 1] >> 1) & 3);
    unsigned int rate = rates[version][(bytes[offset + 2] >> 2) & 3];
    bool mpeg1 = version == 3;
    // Each row lists 15 values, so bitrate index 15 reads the zero-filled last entry and is
    // rejected, as index 0 is.
    unsigned int bitrate = kbps[mpeg1 ? 0 : 1][layer - 1][bytes[offset + 2] >> 4] * 1000;
    unsigned int padding = (bytes[offset + 2] >> 1) & 1;
    if (rate == 0 || bitrate == 0 || layer > 3)
        return 0;
    if (layer == 1)
        return (12 * bitrate / rate + padding) * 4;
    if (layer == 3 && !mpeg1)
        return 72 * bitrate / rate + padding;
    // For example, MPEG-1 Layer III at 128 kbit/s and 44100 Hz gives 144*128000/44100 = 417 bytes,
    // plus 1 when padded.
    return 144 * bitrate / rate + padding;
}
