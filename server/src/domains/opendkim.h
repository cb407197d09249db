#pragma once

// libopendkim's header is C and spells booleans _Bool, which C++ calls bool
// (the same type in the platform ABI).

#define _Bool bool
#include <opendkim/dkim.h>
#undef _Bool
