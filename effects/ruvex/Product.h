#pragma once

#include "Ruvex.h"

using ProductEffect = Ruvex;
