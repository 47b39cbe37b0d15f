#pragma once

#include "data/engine/rows/RowOrder.h"

namespace apteka::dataset {

// While it lives, what sorting many names needs is worked out on a thread of its own.
using TextOrderPreparation = engine::TextOrderPreparation;

} // namespace apteka::dataset
