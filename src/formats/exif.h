// The orientation that an EXIF block records: JPEG's APP1 segment after its
// "Exif\0\0" label, PNG's eXIf chunk and the EXIF boxes of WebP, AVIF, HEIF
// and JPEG XL all hold the same TIFF structure.
#pragma once

#include <span>
#include <string>

// The value of the Orientation tag (0x0112) of the first image directory of
// a TIFF structure (byte order mark "II" or "MM", 42, the directory's
// offset); 0 when the block holds none or is damaged. Values outside 1 to 8
// come back as they are, for the caller to warn about.
unsigned exifOrientation(std::span<const unsigned char> tiff);

// The same for a block that may begin with the "Exif\0\0" label (as JPEG's
// APP1 does, and some writers put in PNG's eXIf too).
unsigned exifOrientationAfterLabel(std::span<const unsigned char> block);

// ", orientation 6 (rotate 90 clockwise)" and so on, for a description
// line; empty for the normal orientation, for none and for values outside 1
// to 8.
std::string orientationText(unsigned orientation);
