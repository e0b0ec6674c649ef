#include "layout/algorithm.h"
