#pragma once

#include "Options.h"

namespace Render
{

// Writes a generated signal into the folder of --demo and renders it there
// through a few settings of the product, replacing the files of earlier runs.
void runDemo(const Options& options);

} // namespace Render
