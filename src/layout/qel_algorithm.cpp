#include "layout/qel_algorithm.h"
