// engine/output/writers.h
// The file writers: one output module each, selected by output_select.
#pragma once

#include "engine/output/output.h"

int wav_output(output_request &request);
int aiff_output(output_request &request);
int snd_output(output_request &request);
int raw_output(output_request &request);
int cdda_output(output_request &request);
