// The text the reports share: numbers in padded hexadecimal, columns for
// people, the checksum words in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "checksum.h"

// "0x0010" style: upper-case hexadecimal, the prefix, at least digits digits.
std::string hexPadded(uint64_t Value, int Digits);

// Columns for people, two blanks apart, the first row the heading: cells
// right-aligned to their column's width, except the columns from leftFrom
// on, which are left-aligned (text). No line ends in blanks.
std::string formatTable(const std::vector<std::vector<std::string>>& Rows, size_t LeftFrom = SIZE_MAX);

// The checksum words and whether they match the image, in words (as JSON:
// checksumJson, json_output.h).
std::string checksumText(const ChecksumState& Sum);
