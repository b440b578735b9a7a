// The mark the view shows while it records: a red disk in the top right-hand corner of the
// picture. It is drawn into the view only, after the picture is shown there, so that it never
// reaches the recording or a snapshot.
#pragma once

#include "ScaledView.h"

// The disk's colour, 8-bit red, green, blue.
constexpr unsigned char kRecordingMarkRed = 230;
constexpr unsigned char kRecordingMarkGreen = 20;
constexpr unsigned char kRecordingMarkBlue = 20;

// The disk's radius for a picture shown at the given size, in the view's pixels.
int recordingMarkRadius(const PictureRect& picture);

// Draws the mark over the picture shown at `picture` in a view of the given size; saves and
// restores every GL state it changes.
void drawRecordingMark(int viewWidth, int viewHeight, const PictureRect& picture);
