#include "vinyl/vinyl_test_support.h"
