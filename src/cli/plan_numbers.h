// The numbers of a plan. A JSON number is always decimal (its value); a
// string with 0x is hexadecimal. Where the command line reads hexadecimal
// (actor and object numbers, variables, offsets), a string of bare decimal
// digits could be read either way ("17": 0x17 or 17) and is refused; one of
// hexadecimal digits with a letter ("1a") is hexadecimal, and an actor or
// object number may also be a name of the names table.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "name_table.h"

// A number the command line takes in hexadecimal, from 0 to max. Kind
// (null: none) says which names stand for it. A refusal saying what is
// wrong ("\"17\" is ambiguous: write \"0x17\" or 23"), otherwise.
std::optional<Refusal> readPlanHex(const nlohmann::ordered_json& Value, uint64_t Max, const NameKind* Kind,
                                   const NameTable* Names, uint64_t& Out);

// A rotation: a JSON integer from -32768 to 65535 (units, stored modulo
// 65536), or a string as the command line takes it ("0x4000", "90deg",
// "-22.5deg", "-90").
std::optional<Refusal> readPlanRotation(const nlohmann::ordered_json& Value, int16_t& Out);
