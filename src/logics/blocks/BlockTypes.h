#pragma once

#include "logics/LogicsBlock.h"

/// The block type with that number, or null. The engine is started with this function.
LogicsBlockType BlockTypes_Find(uint32_t number);
