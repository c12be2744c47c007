// The data files; the same as data_files.h, under a shorter name.
#pragma once

#include "data/data_files.h"
