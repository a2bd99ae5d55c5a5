// Recognition end to end through the entry points.
#include <gtest/gtest.h>
