// Which objects an actor needs loaded: a small table the user writes, one
// "actor,object" pair of hexadecimal numbers per line. `add --needs` adds the
// objects its new actors need, `check --needs` finds headers whose actors
// need an object their list lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actor_entry.h"
#include "image_buffer.h"
#include "name_table.h"
#include "rom_check.h"

struct ObjectNeeds {
  // (actor, object), in the order the file gives them; an actor may need
  // several objects.
  std::vector<std::pair<uint16_t, uint16_t>> Pairs;
};

// Reads the table's text: per line an actor and an object number,
// hexadecimal with or without 0x, separated by a comma, blanks around each
// field ignored; '#' starts a comment, blank lines are skipped. A refusal
// naming the line ("line 3: \"12;44\" is not an actor,object pair of
// hexadecimal numbers"), with Needs empty, for anything else. With Names, a
// field may be an actor or object name of the table; a name it lacks is
// named ("line 2: \"En_Foo\" is no actor name in the names table").
std::optional<Refusal> parseObjectNeeds(std::string_view Text, ObjectNeeds& Needs, const NameTable* Names = nullptr);

// The objects Actors need that Have lacks, each once: by actor, then in
// the table's order.
std::vector<uint16_t> missingObjects(const ObjectNeeds& Needs, const std::vector<ActorEntry>& Actors,
                                     const std::vector<uint16_t>& Have);

// The check with the table: one MissingObject finding for each readable
// header of each map whose actors need an object that its list lacks (or
// that has no object list), naming each actor and object (with its name
// from Names, when given and the table has one: "actor 0x0010 (En_Box)").
std::vector<Finding> findMissingObjects(const DynamicArray& Image, const ObjectNeeds& Needs,
                                        const NameTable* Names = nullptr);
