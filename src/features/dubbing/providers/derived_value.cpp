#include "features/dubbing/providers/derived_value.h"
