// The driver raises its errors from the public table, which applications match against.
#pragma once

#include "varn/errors.h"
