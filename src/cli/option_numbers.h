// The strict readers of numbers on the command line: decimal, hexadecimal
// and the place numbers (scene, map, header), each recording the first
// problem as a usage refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "edit_session.h"
#include "run_result.h"

// What is wrong with an option's text, as a usage error: "OPTION: \"TEXT\"
// WHY", why being "is not a decimal number", "is out of range (1 to 255)".
Refusal numberProblem(const std::string& Option, const std::string& Text, const std::string& Why);

// Each reader fills value, or records what is wrong with the option's text
// (unless a problem is recorded already: the first problem found is kept). Text that is not a number is
// "not a decimal number" (or "not a hexadecimal number"); a number outside
// [min, max] is "out of range". A 0x prefix always means hexadecimal, in
// readDecimal and readPlaceNumber too.
bool readDecimal(const std::string& Option, const std::string& Text, int64_t Min, int64_t Max, int64_t& Value,
                 std::optional<Refusal>& Problem);
bool readHex(const std::string& Option, const std::string& Text, uint64_t Max, uint64_t& Value,
             std::optional<Refusal>& Problem);

// A scene, map or header number: decimal (or hexadecimal with 0x), of any
// size. Whether it names a
// part of the ROM is the ROM's to say (a refusal naming the real range); a
// number beyond 32 bits lies outside every range, and is handed to the
// pipeline as the nearest 32-bit number while messages show it as given.
bool readPlaceNumber(const std::string& Option, const std::string& Text, PlaceNumber& Number,
                     std::optional<Refusal>& Problem);
