/*
 * Defines the single global instance of the shared operating parameters.
 */
#include "config/operating_parameters.h"

TOperatingParameters OperatingParameters;
