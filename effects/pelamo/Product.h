#pragma once

#include "Pelamo.h"

using ProductEffect = Pelamo;
