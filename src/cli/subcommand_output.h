// How the subcommands word a refused step and a number that could not be
// read. Where the rest they share lives: the run over a ROM (withEdit,
// rom_run.h), where the result goes (result_place.h), the readers of
// numbers (option_numbers.h), the text of the reports (report_text.h) and
// their JSON (json_output.h).
#pragma once

#include <string>
#include <vector>

#include "stage_lines.h"
#include "edit_session.h"
#include "rom_run.h"
#include "report_lines.h"
#include "run_result.h"

// The scene, map and header a subcommand was asked about (AskedPlace,
// edit_session.h) are read from the command line by readPlaceNumber.

// Each failure below is printed by reportError (run_result.h), and given as
// JSON when the command line asked for it (jsonError not null).

// The kind of a refused step.
RefusalKind failureKind(const RomRun& Context, EditOutcome Outcome);

// Reports a refused step: where the edit stood and the outcome's message,
// the placement guard's line when it refused a place, then every line the
// stages printed that the outcome's line does not already say. The numbers
// of the place are the asked ones when given (a number too large for the
// pipeline is named as it was given), else the edit's.
RunResult reportRefusal(const RomRun& Context, EditOutcome Outcome, StageLines& Stages,
                        const AskedPlace* Asked = nullptr, std::string* JsonError = nullptr);

// Prints refusal lines of the kind given, the first prefixed with
// where in a plan the edit stands (context.ReportPath, then ".element" when
// given: "edits[1].remove.actors[0]: ..."); with --json the error document
// then also has "edit" (its index) and "path".
RunResult refuseInPlan(const RomRun& Context, RefusalKind Kind, std::vector<std::string> Lines, std::string* JsonError,
                       const std::string& Element = "");

// Reports a number that could not be read as a usage error of subcommand.
RunResult numberError(Refusal Problem, const std::string& Subcommand, std::string* JsonError = nullptr);
