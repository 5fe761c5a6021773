// The dry run's plan of an applied edit, read from the edit's context.
#pragma once

#include "edit_pipeline.h"
#include "edit_plan.h"

// The plan of an applied edit (the context after applyEdit): the current
// edit's, or one of the context's edits.
EditPlan describeEdit(const EditContext& Context);
EditPlan describeEdit(const EditContext& Context, const MapEdit& Edit);
