// engine/api/exports.h
// The engine library's export table: interface1, the command entry the control calls, and
// 24 direct entry points to the same services. Nothing else is exported.
#pragma once

#include <cstdint>

extern "C" {

// command: zero-terminated command word; a, b, c: integers (low 32 bits) or pointers.
int32_t interface1(const char *command, intptr_t a, intptr_t b, intptr_t c);

int32_t bclose();
int32_t bitrate();
int32_t bresume();
int32_t bstatus();
int32_t getlengs();
int32_t getlenmp3();
int32_t getlenstring(char *buffer, int32_t ignored);
int32_t getsecpor();
int32_t gettimeplay(char *buffer, int32_t ignored);
int32_t layer();
int32_t mode();
int32_t pause();
int32_t posicao();
int32_t samplerate();
int32_t seconds();
int32_t seekfile(int32_t offset);
int32_t segposicao();
int32_t setcontrolplayer(int32_t value);
int32_t setpospor(int32_t percent);
int32_t stop();
int32_t test(const char *file, const char *first, const char *second, const char *third,
             int32_t count);
int32_t totalbytes();
int32_t vbr();
int32_t wavestate(int32_t ignored);

}
