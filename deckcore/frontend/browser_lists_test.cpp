// placeholder-free start; filled below
#include <gtest/gtest.h>
