// engine/player/id3_listing.h
// The tag lines shown on the diagnostic stream before a file plays.
#pragma once

#include <id3tag.h>

// Prints the tag's title, artist, album, year, track, genre and comment lines.
void id3_show(const id3_tag *tag);
